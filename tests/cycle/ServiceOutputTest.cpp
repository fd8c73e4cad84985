/*
 * Checks the parsers of server output against captured lines. RecordCountReader keeps the last
 * record count of each table from backup or restore lines and tells whether the normal closing
 * line came. firstDifference compares two such count maps. parseHeader reads counts and the
 * shutdown mode from a header listing. parseTableRecords reads per-table totals from a page
 * analysis. Each test feeds fixed lines and compares the result with literal values, so a change
 * to any of these line formats fails here.
 */
#include "maintenance/ServiceOutput.h"

#include <gtest/gtest.h>

using namespace maintenance;

namespace {

// Lines as this server's backup and restore print them (some of them).
const QStringList kBackup{
    "gbak:readied database /w/DATA/b.QDX for backup",
    "gbak:writing tables",
    "gbak:    writing data for table T2",
    "gbak:0 records written",
    "gbak:    writing index RDB$PRIMARY1",
    "gbak:    writing data for table ITEMS",
    "gbak:10000 records written",
    "gbak:20000 records written",
    "gbak:20000 records written",
    "gbak:    writing data for table NOTE BOOK",
    "gbak:7 records written",
    "gbak:writing triggers",
    "gbak:closing file, committing, and finishing. 6088192 bytes written",
};
// Restore lines end in a space and indent the count, unlike the backup lines above, so the reader
// has to accept both shapes; the restore never names T2, the backup's empty table.
const QStringList kRestore{
    "gbak:opened file /w/DATA/b.FBK ",
    "gbak:restoring table ITEMS ",
    "gbak:restoring data for table ITEMS ",
    "gbak:   10000 records restored ",
    "gbak:   20000 records restored ",
    "gbak:restoring data for table NOTE BOOK ",
    "gbak:   7 records restored ",
    "gbak:creating indexes ",
    "gbak:finishing, closing, and going home ",
    "gbak:adjusting the ONLINE and FORCED WRITES flags ",
};

// Feeds every line to one reader in order and returns its counts; reachedEnd is written only when
// a pointer is given, so callers that need only the counts pass nothing.
TableCounts read(RecordCountReader::Output output, const QStringList& lines, bool* reachedEnd = nullptr)
{
    RecordCountReader reader(output);
    for (const QString& line : lines)
        reader.read(line);
    if (reachedEnd)
        *reachedEnd = reader.reachedNormalEnd();
    return reader.counts();
}

TEST(RecordCounts, ReadTheLastCountOfEachTableAndTheNormalEnd)
{
    bool backupEnded = false;
    bool restoreEnded = false;
    const TableCounts backedUp = read(RecordCountReader::Output::Backup, kBackup, &backupEnded);
    const TableCounts restored = read(RecordCountReader::Output::Restore, kRestore, &restoreEnded);

    // ITEMS is reported as 10000, then 20000 twice, and the map keeps the last value, 20000; the
    // index line between T2 and ITEMS adds no entry.
    EXPECT_EQ(backedUp, (TableCounts{{"T2", 0}, {"ITEMS", 20000}, {"NOTE BOOK", 7}}));
    EXPECT_EQ(restored, (TableCounts{{"ITEMS", 20000}, {"NOTE BOOK", 7}}));
    EXPECT_TRUE(backupEnded);
    EXPECT_TRUE(restoreEnded);
    // T2 holds 0 in the backup map and is absent from the restore map, yet no difference is found,
    // so a table missing from one side counts there as 0.
    EXPECT_FALSE(firstDifference(backedUp, restored).has_value()) << "an empty table has no restore lines";
}

// A restore from a backup cut short ends without error on this server: its lines
// stop early, and the counts tell.
TEST(RecordCounts, ACutRestoreNamesTheFirstTableThatDiffers)
{
    bool ended = true;
    // The first four lines stop right after '10000 records restored', so ITEMS stands at 10000 and
    // the closing line never comes; ended starts true, so the check proves the reader wrote false.
    const TableCounts restored = read(RecordCountReader::Output::Restore, kRestore.mid(0, 4), &ended);

    const auto difference = firstDifference(read(RecordCountReader::Output::Backup, kBackup), restored);

    EXPECT_FALSE(ended);
    ASSERT_TRUE(difference.has_value());
    // The pair holds the backup's count first and the restore's count second.
    EXPECT_EQ(difference->first, (TableCount{"ITEMS", 20000}));
    EXPECT_EQ(difference->second, (TableCount{"ITEMS", 10000}));
}

TEST(DatabaseHeader, ReadsItsCountsAndTheShutdownMode)
{
    const auto lines = [](const QString& attributes) {
        return QStringList{"Database \"/w/DATA/b.QDX\"",
                           "Database header page information:",
                           "\tNext transaction\t12 ",
                           "\tNext attachment ID\t18 ",
                           "\tAttributes\t\t" + attributes + " ",
                           "    Variable header data:",
                           "\t*END*"};
    };
    // Only the attributes line changes between cases; its wording picks the mode, and wording with
    // no maintenance or shutdown phrase, even empty wording, reads as Normal.
    const struct {
        QString attributes;
        ShutdownMode mode;
    } cases[] = {
        {"force write", ShutdownMode::Normal},
        {"force write, no reserve, single-user maintenance", ShutdownMode::Single},
        {"no reserve, full shutdown", ShutdownMode::Full},
        {"multi-user maintenance", ShutdownMode::Multi},
        {"", ShutdownMode::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes.toStdString());
        const auto header = parseHeader(lines(c.attributes));
        ASSERT_TRUE(header.has_value());
        // Attachments come from 'Next attachment ID' (18) and transactions from 'Next transaction'
        // (12), whatever the attributes say.
        EXPECT_EQ(header->counts.attachments, 18);
        EXPECT_EQ(header->counts.transactions, 12);
        EXPECT_EQ(header->shutdown, c.mode);
    }
    EXPECT_FALSE(parseHeader({"not a database"}).has_value());
}

// A table that only the restore names holds records the backup never wrote.
TEST(RecordCounts, ATableThatOnlyTheRestoreNamesIsADifference)
{
    const TableCounts backedUp{{"ITEMS", 3}};
    const TableCounts restored{{"ITEMS", 3}, {"OTHER", 2}};

    const auto difference = firstDifference(backedUp, restored);

    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(difference->first, (TableCount{"OTHER", 0}));
    EXPECT_EQ(difference->second, (TableCount{"OTHER", 2}));
}

TEST(TableRecords, ReadEachTableOfTheAnalysisAndNothingWithoutIt)
{
    const QStringList lines{"Database header page information:",
                            "\tNext transaction\t6 ",
                            "Analyzing database pages ...",
                            "ITEMS (128) ",
                            "    Primary pointer page: 180, Index root page: 181 ",
                            "    Average record length: 9.00, total records: 300 ",
                            "MY TABLE (129) ",
                            "    Average record length: 0.00, total records: 0 "};

    EXPECT_EQ(parseTableRecords(lines), (TableCounts{{"ITEMS", 300}, {"MY TABLE", 0}}));
    // Lines up to 'Analyzing database pages ...' give an empty map, but without that line there is
    // no result at all, so an analysis with no tables differs from output that has no analysis.
    EXPECT_EQ(parseTableRecords(lines.mid(0, 3)), TableCounts{});
    EXPECT_FALSE(parseTableRecords(lines.mid(0, 2)).has_value());
}

}  // namespace
