/*
 * Turns the text output of service calls into values. Header statistics lines give the next
 * attachment and transaction numbers and the shutdown mode. Verbose backup or restore lines give
 * record counts per table, and record-version statistics give per-table totals. firstDifference
 * then compares a backup's counts with a restore's. Matching relies on fixed English phrases, and
 * lines that match none of them are ignored.
 */
#include "ServiceOutput.h"

#include <QRegularExpression>

#include <algorithm>

namespace maintenance {
namespace {

// The server's own wording (Firebird 3, whose messages exist in English only).
constexpr QStringView kPrefix = u"gbak:";
// Backup and restore word the same steps differently, so RecordCountReader chooses its phrases by
// the kind of output it reads.
constexpr QStringView kBackupTable = u"writing data for table ";
constexpr QStringView kRestoreTable = u"restoring data for table ";
constexpr QStringView kBackupRecords = u" records written";
constexpr QStringView kRestoreRecords = u" records restored";
constexpr QStringView kBackupEnd = u"closing file, committing, and finishing";
constexpr QStringView kRestoreEnd = u"finishing, closing, and going home";

QStringView withoutPrefix(QStringView line)
{
    // For example, "gbak:   writing data for table T" becomes "writing data for table T".
    return line.startsWith(kPrefix) ? line.sliced(kPrefix.size()).trimmed() : line.trimmed();
}

ShutdownMode shutdownOf(const QString& attributes)
{
    // Full is tested first, so an attributes line that names it wins over the maintenance modes. A
    // line with none of the phrases, such as "force write", gives Normal.
    if (attributes.contains(u"full shutdown"))
        return ShutdownMode::Full;
    if (attributes.contains(u"single-user maintenance"))
        return ShutdownMode::Single;
    if (attributes.contains(u"multi-user maintenance"))
        return ShutdownMode::Multi;
    return ShutdownMode::Normal;
}

TableCount countOf(const TableCounts& counts, const QString& table)
{
    const auto found =
        std::find_if(counts.begin(), counts.end(), [&](const TableCount& count) { return count.table == table; });
    // A table missing from the list counts as 0 records, so a table found on one side only differs
    // unless the other side's count is 0.
    return found == counts.end() ? TableCount{table, 0} : *found;
}

}  // namespace

std::optional<DatabaseHeader> parseHeader(const QStringList& lines)
{
    static const QRegularExpression nextAttachment(QStringLiteral(R"(^\s*Next attachment ID\s+(\d+))"));
    static const QRegularExpression nextTransaction(QStringLiteral(R"(^\s*Next transaction\s+(\d+))"));
    static const QRegularExpression attributes(QStringLiteral(R"(^\s*Attributes\s+(.*)$)"));
    std::optional<DatabaseHeader> header;
    for (const QString& line : lines) {
        // A header begins at its first "Next transaction" line. Attachment and attributes lines
        // before it are ignored, and output without such a line gives none.
        if (const auto transaction = nextTransaction.match(line); transaction.hasMatch()) {
            header = header.value_or(DatabaseHeader{});
            header->counts.transactions = transaction.captured(1).toLongLong();
        } else if (const auto attachment = nextAttachment.match(line); attachment.hasMatch() && header) {
            header->counts.attachments = attachment.captured(1).toLongLong();
        } else if (const auto found = attributes.match(line); found.hasMatch() && header) {
            header->shutdown = shutdownOf(found.captured(1));
        }
    }
    return header;
}

void RecordCountReader::read(QStringView line)
{
    const QStringView text = withoutPrefix(line);
    const bool backup = output_ == Output::Backup;
    const QStringView tableStart = backup ? kBackupTable : kRestoreTable;
    const QStringView recordsEnd = backup ? kBackupRecords : kRestoreRecords;
    if (text.startsWith(tableStart)) {
        counts_.push_back({text.sliced(tableStart.size()).trimmed().toString(), 0});
        inTable_ = true;
    } else if (inTable_ && text.endsWith(recordsEnd)) {
        bool isNumber = false;
        const long long records = text.chopped(recordsEnd.size()).trimmed().toLongLong(&isNumber);
        if (isNumber)
            counts_.back().records = records;
    } else if (text.startsWith(backup ? kBackupEnd : kRestoreEnd)) {
        reachedEnd_ = true;
    }
}

std::optional<std::pair<TableCount, TableCount>> firstDifference(const TableCounts& backedUp,
                                                                 const TableCounts& restored)
{
    // The first pass goes in backup order; the second catches tables that appear only in the
    // restore.
    for (const TableCount& written : backedUp) {
        const TableCount restoredCount = countOf(restored, written.table);
        if (restoredCount.records != written.records)
            return std::pair{written, restoredCount};
    }
    for (const TableCount& found : restored) {
        if (const TableCount written = countOf(backedUp, found.table); written.records != found.records)
            return std::pair{written, found};
    }
    return std::nullopt;
}

std::optional<TableCounts> parseTableRecords(const QStringList& lines)
{
    // For example, "CUSTOMERS (128)" opens the table "CUSTOMERS"; the number in parentheses is not
    // used.
    static const QRegularExpression table(QStringLiteral(R"(^(\S.*) \((\d+)\)\s*$)"));
    static const QRegularExpression records(QStringLiteral(R"(total records:\s*(\d+))"));
    const auto analysis = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.trimmed().startsWith(u"Analyzing database pages");
    });
    // No analysis line gives none, which keeps it apart from an analysis that lists no tables.
    if (analysis == lines.end())
        return std::nullopt;
    TableCounts counts;
    for (const QString& line : QStringList(std::next(analysis), lines.end())) {
        if (const auto name = table.match(line); name.hasMatch())
            counts.push_back({name.captured(1), 0});
        else if (const auto total = records.match(line); total.hasMatch() && !counts.empty())
            counts.back().records = total.captured(1).toLongLong();
    }
    return counts;
}

}  // namespace maintenance
