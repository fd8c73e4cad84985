#pragma once

#include <QByteArray>
#include <QStringList>

#include "platform/SystemText.h"

#include <cstdint>

namespace maintenance {

// Codes of the service parameter blocks and start requests.
namespace spb {
constexpr char kVersion = 2;
constexpr char kCurrentVersion = 2;
constexpr char kUserName = 28;
constexpr char kPassword = 29;
// A database's attach block has a version of its own and the same login items.
constexpr char kDatabaseBlockVersion = 1;

constexpr char kActionBackup = 1;
constexpr char kActionRestore = 2;
constexpr char kDatabaseName = 106;
constexpr char kVerbose = 107;
constexpr char kOptions = 108;
constexpr char kBackupFile = 5;
constexpr char kBlockingFactor = 6;
constexpr char kBackupLength = 7;
constexpr char kPageBuffers = 9;
constexpr char kPageSize = 10;
constexpr char kRestoreLength = 11;
constexpr char kAccessMode = 12;
constexpr char kPreAllocate = 13;
constexpr char kReadOnly = 39;

constexpr char kActionProperties = 8;
constexpr char kActionDatabaseStatistics = 11;
constexpr char kAttachmentsShutdown = 42;
constexpr char kShutdownMode = 44;
constexpr char kOnlineMode = 45;
constexpr std::int32_t kHeaderPagesOnly = 0x04;
constexpr std::int32_t kRecordVersions = 0x20;

// The line request and the end of an answer.
constexpr char kInfoLine = 62;
constexpr char kInfoEnd = 1;

constexpr int kMaxAttachValueBytes = 255;
constexpr int kMaxTextBytes = 32767;
}  // namespace spb

// The attach parameter block for the lines "name=value" of `params`. Throws
// ServiceError for an unknown name or a value longer than 255 bytes.
QByteArray buildAttachBlock(const QStringList& params);
// The same, for attaching to (or creating) a database.
QByteArray buildDatabaseBlock(const QStringList& params);

// A start request, item by item.
class StartRequest {
public:
    explicit StartRequest(char action) : bytes_(1, action) {}

    // Code, 2-byte length and the text's bytes; an empty or over-long text adds nothing.
    void addText(char code, const QByteArray& text);
    void addText(char code, const QString& text) { addText(code, platform::encodeSystemText(text)); }
    // Code and 4 bytes, least significant first.
    void addInteger(char code, std::int32_t value);
    void addFlag(char code) { bytes_.append(code); }
    // Code and one byte.
    void addByte(char code, char value) { bytes_.append(code).append(value); }
    // One text item per entry; an entry "file=length" also gets the length as an
    // integer item. Throws ServiceError when the length is not a whole number.
    void addFiles(char fileCode, char lengthCode, const QStringList& entries);

    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

}  // namespace maintenance
