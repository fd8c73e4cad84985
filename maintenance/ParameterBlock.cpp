/*
 * Builds the byte blocks that the Services API calls receive: attach blocks from "name=value"
 * login lines, and start requests added item by item. Each attach item is a code, one length byte
 * and the value in the system's text encoding. A start request begins with its action byte. Its
 * text items carry a two-byte length and its integers four bytes, least significant first. Bad
 * input throws ServiceError with a fixed message: an unknown login name, an over-long value or a
 * length that is not an integer.
 */
#include "ParameterBlock.h"

#include "ServiceError.h"
#include "platform/SystemText.h"

#include <algorithm>

#include <ibase.h>

namespace maintenance {

// These checks tie each local code to the client library's constant, so any mismatch stops the
// build.
static_assert(spb::kVersion == isc_spb_version && spb::kCurrentVersion == isc_spb_current_version);
static_assert(spb::kUserName == isc_spb_user_name && spb::kPassword == isc_spb_password);
static_assert(spb::kDatabaseBlockVersion == isc_dpb_version1);
static_assert(spb::kUserName == isc_dpb_user_name && spb::kPassword == isc_dpb_password);
static_assert(spb::kActionBackup == isc_action_svc_backup && spb::kActionRestore == isc_action_svc_restore);
static_assert(spb::kDatabaseName == isc_spb_dbname && spb::kVerbose == isc_spb_verbose);
static_assert(spb::kOptions == isc_spb_options && spb::kBackupFile == isc_spb_bkp_file);
static_assert(spb::kBlockingFactor == isc_spb_bkp_factor && spb::kBackupLength == isc_spb_bkp_length);
static_assert(spb::kPageBuffers == isc_spb_res_buffers && spb::kPageSize == isc_spb_res_page_size);
static_assert(spb::kRestoreLength == isc_spb_res_length && spb::kAccessMode == isc_spb_res_access_mode);
static_assert(spb::kReadOnly == isc_spb_prp_am_readonly);
static_assert(spb::kInfoLine == isc_info_svc_line && spb::kInfoEnd == isc_info_end);
static_assert(spb::kActionProperties == isc_action_svc_properties);
static_assert(spb::kActionDatabaseStatistics == isc_action_svc_db_stats);
static_assert(spb::kAttachmentsShutdown == isc_spb_prp_attachments_shutdown);
static_assert(spb::kShutdownMode == isc_spb_prp_shutdown_mode && spb::kOnlineMode == isc_spb_prp_online_mode);
static_assert(spb::kHeaderPagesOnly == isc_spb_sts_hdr_pages && spb::kRecordVersions == isc_spb_sts_record_versions);

namespace {

const char* const kUnknownName = "Elément introuvable";
const char* const kValueTooLong = "La valeur du paramètre « %1 » dépasse %2 octets";
const char* const kNotAnInteger = "'%1' n'est pas une valeur entière correcte pour le type %2";

// Spaces and control characters only (or nothing at all).
bool isBlank(const QString& text)
{
    // An empty text also counts as blank, because all_of holds on an empty range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= u' '; });
}

// Names match without regard to case, so "USER_NAME" works too; any other name throws.
char attachItemCode(const QString& name)
{
    if (name.compare(QLatin1String("user_name"), Qt::CaseInsensitive) == 0)
        return spb::kUserName;
    if (name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
        return spb::kPassword;
    throw ServiceError(QString::fromUtf8(kUnknownName));
}

// Base 10 only. For example, "2048" gives 2048, while "2k" throws.
std::int32_t parseLength(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw ServiceError(QString::fromUtf8(kNotAnInteger).arg(text, QStringLiteral("Integer")));
    return value;
}

// The items "name=value" of an attach block, after its version bytes.
QByteArray attachItems(const QStringList& params)
{
    QByteArray items;
    for (const QString& line : params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' or with a blank name is skipped without an error.
        if (equals < 0)
            continue;
        const QString name = line.left(equals);
        if (isBlank(name))
            continue;
        const char code = attachItemCode(name);
        // The value is everything after the first '=', so "password=a=b" gives the value "a=b".
        const QByteArray value = platform::encodeSystemText(line.mid(equals + 1));
        // The value's size must fit the single length byte: 255 bytes pass and 256 throw.
        if (value.size() > spb::kMaxAttachValueBytes)
            throw ServiceError(QString::fromUtf8(kValueTooLong).arg(name).arg(spb::kMaxAttachValueBytes));
        items.append(code);
        items.append(char(value.size()));
        items.append(value);
    }
    return items;
}

}  // namespace

// Empty params give a block of just the two version bytes.
QByteArray buildAttachBlock(const QStringList& params)
{
    QByteArray block;
    block.append(spb::kVersion);
    block.append(spb::kCurrentVersion);
    return block + attachItems(params);
}

QByteArray buildDatabaseBlock(const QStringList& params)
{
    // A database block starts with one version byte instead of two, then the same login items.
    return QByteArray(1, spb::kDatabaseBlockVersion) + attachItems(params);
}

void StartRequest::addText(char code, const QByteArray& text)
{
    if (text.isEmpty() || text.size() > spb::kMaxTextBytes)
        return;
    const auto length = unsigned(text.size());
    bytes_.append(code);
    // For example, a 300-byte text writes the length as 0x2C, then 0x01.
    bytes_.append(char(length & 0xFF));
    bytes_.append(char((length >> 8) & 0xFF));
    bytes_.append(text);
}

void StartRequest::addInteger(char code, std::int32_t value)
{
    // The unsigned copy keeps the shifts well defined for negative values; -1 becomes FF FF FF FF.
    const auto bits = std::uint32_t(value);
    bytes_.append(code);
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.append(char((bits >> shift) & 0xFF));
}

void StartRequest::addFiles(char fileCode, char lengthCode, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (isBlank(entry))
            continue;
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            addText(fileCode, entry);
            continue;
        }
        // The length is parsed before anything is appended, so a bad length throws with none of
        // this entry in the request. For example, "a.fbk=2048" adds the text "a.fbk" and then the
        // integer 2048.
        const std::int32_t length = parseLength(entry.mid(equals + 1));
        addText(fileCode, entry.left(equals));
        addInteger(lengthCode, length);
    }
}

}  // namespace maintenance
