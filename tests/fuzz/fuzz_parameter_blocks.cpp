// Fuzzes the building of attach parameter blocks and start requests from lists of
// text lines, checking that every length in the bytes matches what follows it, that
// nothing is claimed beyond the end, and that the only failures are ServiceErrors
// with the messages the lines call for.
//
// Input: the first byte chooses what is built and how the lines are decoded:
//   bits 0-1  0 attach block from Params lines, 1 file items of a start request,
//             2 backup start request (first line the database, the others the backup
//             files), 3 restore start request (backup files, then after a line "--"
//             the database files);
//   bits 2-3  lines decoded as 0 UTF-8, 1 Latin-1, 2 UTF-16 (little-endian pairs);
//   bits 4-7  verbose, read-only and blocking factor, pre-allocation, page buffers
//             and every option bit.
// The rest is split into lines at '\n'; a line "*N:text" stands for text repeated
// up to N bytes, to reach the length limits.

#include "FuzzSupport.h"

#include "platform/SystemText.h"

#include "maintenance/ParameterBlock.h"
#include "maintenance/ServiceComponent.h"
#include "maintenance/ServiceError.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace maintenance;
using fuzz::require;

namespace {

// Caps the N of a "*N:text" line; at 70000 one line can still outgrow the 65535-byte request bound
// and any 255-byte or per-item text limit, while the memory for one input stays bounded.
constexpr qsizetype kMaxExpandedLine = 70000;
// decodeInput stops reading lines at this count, so later lines of the input are ignored.
constexpr int kMaxLines = 64;
// Largest start request startAndCapture accepts, the most a 16-bit length can state.
constexpr qsizetype kMaxRequest = 65535;

// Each of these texts is compared for exact equality with ServiceError::message(), so a change of
// wording in what the services throw makes each such refusal count as a refusal without cause.
const QString kUnknownName = QString::fromUtf8("Elément introuvable");
// %1 is replaced by the parameter name, everything before the first '=' of the line, untrimmed.
const QString kValueTooLong = QString::fromUtf8("La valeur du paramètre « %1 » dépasse 255 octets");
// isNotAnIntegerFor puts an apostrophe and the raw text after '=' in front of this ending.
const QString kNotAnIntegerEnd = QString::fromUtf8("' n'est pas une valeur entière correcte pour le type Integer");
const QString kNoDatabase = QString::fromUtf8("Paramètres start manquants ou incorrects");
const QString kRequestTooLong = QString::fromUtf8("La requête dépasse 65535 octets");

// Settings decoded from the first input byte, plus the decoded lines; verbose, readOnly,
// preAllocate and allOptions are reused by each builder in its own way.
struct Input {
    int what = 0;
    int encoding = 0;
    bool verbose = false;
    bool readOnly = false;
    bool preAllocate = false;
    bool allOptions = false;
    QStringList lines;
};

// Turns "*N:text" into text repeated and cut to exactly N bytes, e.g. "*5:ab" gives colon 2, N 5
// and text "ab", so "ababa"; any other line is returned as it is.
QByteArray expand(const QByteArray& line)
{
    if (!line.startsWith('*'))
        return line;
    const qsizetype colon = line.indexOf(':');
    // The colon must leave one to six characters for N, so "*:x" and "*1234567:x" stay literal.
    if (colon < 2 || colon > 7)
        return line;
    bool ok = false;
    // The cap is applied before ok is checked; when the digits do not parse, toLongLong gives 0
    // and the line is returned unchanged below anyway.
    const qsizetype length = std::min<qsizetype>(line.mid(1, colon - 1).toLongLong(&ok), kMaxExpandedLine);
    const QByteArray text = line.mid(colon + 1);
    // A negative N or an empty text stays literal; an empty text would never let the loop below
    // grow.
    if (!ok || length < 0 || text.isEmpty())
        return line;
    QByteArray expanded;
    expanded.reserve(length);
    // Whole copies are appended, then the last one is cut so the size ends at exactly length;
    // "*3:abcd" yields "abc".
    while (expanded.size() < length)
        expanded.append(text.first(std::min(text.size(), length - expanded.size())));
    return expanded;
}

QString decode(const QByteArray& bytes, int encoding)
{
    switch (encoding) {
    case 1: return QString::fromLatin1(bytes);
    // Byte pairs are taken as UTF-16 code units in the host's byte order; an odd last byte is
    // dropped by the halving, and unpaired surrogates pass through.
    case 2: return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    default: return QString::fromUtf8(bytes);
    }
}

// Reads data[0] without a check, so callers must pass at least one byte, as LLVMFuzzerTestOneInput
// does.
Input decodeInput(const std::uint8_t* data, std::size_t size)
{
    Input input;
    input.what = data[0] & 0x03;
    input.encoding = (data[0] >> 2) & 0x03;
    // Bits 4 to 7 in turn; readOnly also chooses the backup blocking factor and allOptions the
    // restore page buffers.
    input.verbose = data[0] & 0x10;
    input.readOnly = data[0] & 0x20;
    input.preAllocate = data[0] & 0x40;
    input.allOptions = data[0] & 0x80;
    // The first byte is skipped; a trailing '\n' gives a last empty line, which reaches the
    // builders like any other.
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    for (const QByteArray& line : rest.split('\n')) {
        if (input.lines.size() == kMaxLines)
            break;
        // Lines are expanded before decoding, so N counts bytes: under UTF-16 a four-byte
        // expansion becomes two code units.
        input.lines.append(decode(expand(line), input.encoding));
    }
    return input;
}

// True for the empty text too, and for any text whose code units are all spaces or controls at or
// below U+0020; the checks below treat such names and entries as absent.
bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= u' '; });
}

// --- attach parameter block --------------------------------------------------------------

void checkAttachBlock(const QStringList& params)
{
    QByteArray block;
    // Either the block is built and must parse, or the refusal must be explained by the lines;
    // both paths end the check.
    try {
        block = buildAttachBlock(params);
    } catch (const ServiceError& error) {
        // A refusal for an unknown name is accepted only when some line has '=' and a non-blank
        // name other than user_name or password, compared without case and without trimming, so "
        // user_name=x" counts as unknown.
        const bool unknownName = std::any_of(params.cbegin(), params.cend(), [](const QString& line) {
            const QString name = line.section(QLatin1Char('='), 0, 0);
            return line.contains(QLatin1Char('=')) && !isBlank(name)
                   && name.compare(QLatin1String("user_name"), Qt::CaseInsensitive) != 0
                   && name.compare(QLatin1String("password"), Qt::CaseInsensitive) != 0;
        });
        // A refusal for length is accepted only when a value encodes to more than 255 bytes and
        // the message names exactly that line's parameter.
        const bool tooLong = std::any_of(params.cbegin(), params.cend(), [&](const QString& line) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            return equals >= 0 && platform::encodeSystemText(line.mid(equals + 1)).size() > 255
                   && error.message() == kValueTooLong.arg(line.left(equals));
        });
        require((error.message() == kUnknownName && unknownName) || tooLong, "attach block refused without cause");
        return;
    }

    // Expected values in line order, one per line with '=' and a non-blank name; the checks below
    // do not tie a value to user name or password.
    QList<QByteArray> expectedValues;
    for (const QString& line : params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && !isBlank(line.left(equals)))
            expectedValues.append(platform::encodeSystemText(line.mid(equals + 1)));
    }
    // The block starts with the two version bytes 2, 2; an empty block fails here.
    require(block.size() >= 2 && block[0] == 2 && block[1] == 2, "attach block version");
    qsizetype at = 2;
    QList<QByteArray> values;
    while (at < block.size()) {
        require(block[at] == spb::kUserName || block[at] == spb::kPassword, "attach block item code");
        require(at + 1 < block.size(), "attach item without its length");
        // The length is one unsigned byte, so an item holds 0 to 255 value bytes; a length byte of
        // 3 makes the item span four bytes after its code and moves at on by 5.
        const int length = static_cast<unsigned char>(block[at + 1]);
        require(at + 2 + length <= block.size(), "attach item claims more bytes than the block holds");
        values.append(block.mid(at + 2, length));
        at += 2 + length;
    }
    // Both the count and the order of the values must match the lines.
    require(values == expectedValues, "attach block values differ from the lines");
}

// --- start requests ----------------------------------------------------------------------

enum class Kind { Text, Integer, Flag };

struct Item {
    char code;
    QByteArray text;
};

// Splits a start request into its items; every length must match what follows it.
std::vector<Item> walkRequest(const QByteArray& request, const std::map<char, Kind>& kinds)
{
    std::vector<Item> items;
    // Index 0 holds the action code, which callers check with startsWith before walking.
    qsizetype at = 1;
    while (at < request.size()) {
        const char code = request[at++];
        const auto kind = kinds.find(code);
        // A code outside the caller's map fails at once, so each caller lists every item its
        // request may hold.
        require(kind != kinds.end(), "start request item code");
        switch (kind->second) {
        // Flags carry no payload; only the code is recorded.
        case Kind::Flag: items.push_back({code, {}}); break;
        case Kind::Integer:
            // Integers take exactly four bytes after the code; the value is kept raw and never
            // compared.
            require(at + 4 <= request.size(), "integer item cut short");
            items.push_back({code, request.mid(at, 4)});
            at += 4;
            break;
        case Kind::Text: {
            require(at + 2 <= request.size(), "text item without its length");
            // Two-byte little-endian length: bytes 0x2C 0x01 give 44 + 256 = 300.
            const int length =
                static_cast<unsigned char>(request[at]) | (static_cast<unsigned char>(request[at + 1]) << 8);
            // An empty text item, or one longer than kMaxTextBytes, fails even when its bytes are
            // present.
            require(length >= 1 && length <= spb::kMaxTextBytes, "text item length out of range");
            require(at + 2 + length <= request.size(), "text item claims more bytes than the request holds");
            items.push_back({code, request.mid(at + 2, length)});
            at += 2 + length;
            break;
        }
        }
    }
    return items;
}

// The file items that a list of entries must give: the text items in order, and how
// many length items.
struct FileItems {
    // Encoded file names expected as text items, in entry order.
    QList<QByteArray> texts;
    // One length item is expected per entry that has '=', even when its file name is dropped.
    int lengths = 0;
    // The raw text after each '=', the only texts a "not an integer" refusal may quote.
    QStringList lengthTexts;
};

// ["a.fbk=100", "  ", "=5"] gives texts ["a.fbk"], lengths 2 and lengthTexts ["100", "5"]: the
// blank entry is skipped and "=5" has an empty file name.
FileItems expectedFileItems(const QStringList& entries)
{
    FileItems expected;
    for (const QString& entry : entries) {
        if (isBlank(entry))
            continue;
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // The file is everything before the first '=', untrimmed, encoded as the system's 8-bit
        // text.
        const QByteArray file = platform::encodeSystemText(equals < 0 ? entry : entry.left(equals));
        // An empty or over-long name gives no text item, but its length, if any, is still
        // expected.
        if (!file.isEmpty() && file.size() <= spb::kMaxTextBytes)
            expected.texts.append(file);
        if (equals >= 0) {
            ++expected.lengths;
            expected.lengthTexts.append(entry.mid(equals + 1));
        }
    }
    return expected;
}

bool isNotAnIntegerFor(const ServiceError& error, const QStringList& lengthTexts)
{
    // The text "12x" matches only the message "'12x' n'est pas une valeur entière correcte pour le
    // type Integer".
    return std::any_of(lengthTexts.cbegin(), lengthTexts.cend(), [&](const QString& text) {
        return error.message() == QLatin1Char('\'') + text + kNotAnIntegerEnd;
    });
}

void checkFileItems(const std::vector<Item>& items, char fileCode, char lengthCode, const FileItems& expected)
{
    QList<QByteArray> texts;
    int lengths = 0;
    // Items with other codes are ignored, so backup and database items may interleave in one
    // request.
    for (const Item& item : items) {
        if (item.code == fileCode)
            texts.append(item.text);
        else if (item.code == lengthCode)
            ++lengths;
    }
    // Text items must match in order; length items are only counted, their values never read.
    require(texts == expected.texts, "file items differ from the entries");
    require(lengths == expected.lengths, "length items differ from the entries");
}

void checkFileList(const QStringList& entries)
{
    const FileItems expected = expectedFileItems(entries);
    // A bare request with the backup action; addFiles is the only builder call, so only a
    // non-integer length may refuse it.
    StartRequest request(spb::kActionBackup);
    try {
        request.addFiles(spb::kBackupFile, spb::kBackupLength, entries);
    } catch (const ServiceError& error) {
        require(isNotAnIntegerFor(error, expected.lengthTexts), "file list refused without cause");
        return;
    }
    require(request.bytes().startsWith(spb::kActionBackup), "action code first");
    const auto items =
        walkRequest(request.bytes(), {{spb::kBackupFile, Kind::Text}, {spb::kBackupLength, Kind::Integer}});
    checkFileItems(items, spb::kBackupFile, spb::kBackupLength, expected);
}

// Sets the connection fields and attaches; startAndCapture later requires that a refused start
// leaves the component active.
void attachTo(ServiceComponent& service)
{
    service.setServerName(QStringLiteral("localhost"));
    service.setProtocol(Protocol::TCP);
    service.setLoginPrompt(false);
    service.setParams(fuzz::kLoginParams);
    service.setActive(true);
}

// Starts `service` and returns the request sent, or nothing when the start failed as
// allowed by `allowed`.
std::optional<QByteArray> startAndCapture(ServiceComponent& service, const fuzz::FakeClient& client,
                                          const std::function<bool(const ServiceError&)>& allowed)
{
    try {
        service.serviceStart();
    } catch (const ServiceError& error) {
        // A refused start must have sent nothing and must leave the component attached.
        require(client.startCalls() == 0, "a refused start sent a request");
        require(service.active(), "a refused start detached the component");
        // A refusal for an over-long request is accepted from any input; every other message must
        // be allowed by the caller.
        const bool tooLong = error.message() == kRequestTooLong;
        require(tooLong || allowed(error), "start refused without cause");
        return std::nullopt;
    }
    // A successful start sends exactly one request, whose stated length equals its byte count and
    // fits 16 bits.
    require(client.startCalls() == 1, "one start request");
    require(client.startLength() == unsigned(client.startRequest().size()), "start request length");
    require(client.startRequest().size() <= kMaxRequest, "start request over 16 bits");
    return client.startRequest();
}

void checkBackupStart(const Input& input)
{
    fuzz::FakeClient client;
    BackupService backup;
    attachTo(backup);
    backup.verbose = input.verbose;
    // Bit 7 sets the full option mask, otherwise two fixed options are sent.
    backup.options =
        input.allOptions ? BackupOptions(0x7F) : (BackupOption::IgnoreLimbo | BackupOption::NonTransportable);
    // The first line, possibly empty, is the database; an empty name is the only case in which a
    // kNoDatabase refusal is accepted.
    backup.databaseName = input.lines.value(0);
    backup.backupFile = input.lines.mid(1);
    // The readOnly bit picks a blocking factor of 3 and the preAllocate bit a pre-allocation of
    // -5; both are zero otherwise.
    backup.blockingFactor = input.readOnly ? 3 : 0;
    backup.preAllocate = input.preAllocate ? -5 : 0;

    // Computed before the start, so the allowance below and the file check share one expectation.
    const FileItems expected = expectedFileItems(backup.backupFile);
    const auto request = startAndCapture(backup, client, [&](const ServiceError& error) {
        return (error.message() == kNoDatabase && backup.databaseName.isEmpty())
               || isNotAnIntegerFor(error, expected.lengthTexts);
    });
    if (!request)
        return;
    require(request->startsWith(spb::kActionBackup), "backup action first");
    // Every item code a backup request may hold; an unlisted code or a wrong length fails the
    // walk.
    const auto items = walkRequest(*request, {{spb::kDatabaseName, Kind::Text},
                                              {spb::kOptions, Kind::Integer},
                                              {spb::kVerbose, Kind::Flag},
                                              {spb::kPreAllocate, Kind::Integer},
                                              {spb::kBlockingFactor, Kind::Integer},
                                              {spb::kBackupFile, Kind::Text},
                                              {spb::kBackupLength, Kind::Integer}});
    checkFileItems(items, spb::kBackupFile, spb::kBackupLength, expected);
    const QByteArray database = platform::encodeSystemText(backup.databaseName);
    // A name over kMaxTextBytes is not required to appear first; otherwise the first item must
    // carry exactly its encoded bytes.
    if (database.size() <= spb::kMaxTextBytes)
        require(items.front().code == spb::kDatabaseName && items.front().text == database, "database item first");
}

void checkRestoreStart(const Input& input)
{
    fuzz::FakeClient client;
    RestoreService restore;
    attachTo(restore);
    // Only the first "--" splits; with none, every line is a backup file and there are no database
    // files, and ["a", "--", "b", "--"] gives backup ["a"] and database ["b", "--"].
    const qsizetype split = input.lines.indexOf(QStringLiteral("--"));
    restore.verbose = input.verbose;
    restore.options = input.allOptions ? RestoreOptions(0xFF00) : (RestoreOption::Replace | RestoreOption::UseAllSpace);
    // mid(0, -1) takes the whole list.
    restore.backupFile = input.lines.mid(0, split < 0 ? -1 : split);
    restore.databaseName = split < 0 ? QStringList() : input.lines.mid(split + 1);
    restore.readOnly = input.readOnly;
    restore.preAllocate = input.preAllocate ? 100 : 0;
    // The allOptions bit also sets 2048 page buffers.
    restore.pageBuffers = input.allOptions ? 2048 : 0;

    const FileItems backupFiles = expectedFileItems(restore.backupFile);
    const FileItems databaseFiles = expectedFileItems(restore.databaseName);
    const auto request = startAndCapture(restore, client, [&](const ServiceError& error) {
        // Restore has no database allowance; besides an over-long request, only a non-integer
        // length may refuse it.
        return isNotAnIntegerFor(error, backupFiles.lengthTexts) || isNotAnIntegerFor(error, databaseFiles.lengthTexts);
    });
    if (!request)
        return;
    require(request->startsWith(spb::kActionRestore), "restore action first");
    // kPageSize and kAccessMode are accepted though this test sets neither field.
    const auto items = walkRequest(*request, {{spb::kOptions, Kind::Integer},
                                              {spb::kVerbose, Kind::Flag},
                                              {spb::kPageSize, Kind::Integer},
                                              {spb::kPageBuffers, Kind::Integer},
                                              {spb::kAccessMode, Kind::Flag},
                                              {spb::kReadOnly, Kind::Flag},
                                              {spb::kPreAllocate, Kind::Integer},
                                              {spb::kBackupFile, Kind::Text},
                                              {spb::kBackupLength, Kind::Integer},
                                              {spb::kDatabaseName, Kind::Text},
                                              {spb::kRestoreLength, Kind::Integer}});
    // Each file list is checked through its own pair of codes, whatever their interleaving.
    checkFileItems(items, spb::kBackupFile, spb::kBackupLength, backupFiles);
    checkFileItems(items, spb::kDatabaseName, spb::kRestoreLength, databaseFiles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // decodeInput reads the first byte, so an empty input is skipped.
    if (size < 1)
        return 0;
    const Input input = decodeInput(data, size);
    // The value 3 falls to the default and builds a restore request.
    switch (input.what) {
    case 0: checkAttachBlock(input.lines); break;
    case 1: checkFileList(input.lines); break;
    case 2: checkBackupStart(input); break;
    default: checkRestoreStart(input); break;
    }
    // The return is always 0; broken invariants are reported through require.
    return 0;
}
