/*
 * Table-driven checks of the helpers a cycle relies on. They cover how names and paths are
 * derived, how the data folder is found whatever its case, and how the database's attachment and
 * transaction counts tell whether someone else wrote. They also check that the share file kept in
 * a folder reads back only what was written. Most checks need no server; the folder tests work in
 * temporary folders.
 */
#include "maintenance/BackupCycle.h"
#include "maintenance/OwnShare.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/SystemText.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using maintenance::baseName;
using maintenance::cyclePaths;
using test_support::TempFolder;

namespace {

TEST(BaseName, CutsTheLastDotAndAtMost199CharactersAfterIt)
{
    // Cuts from the last dot, taking at most 199 characters after it. With 205 y's after "x.", the
    // dot and 199 y's go and 6 remain. With 200 after "a.b.", one remains. Text without a dot is
    // returned unchanged.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"a.b.QDX", "a.b"},
        {"base", "base"},
        {"a.b", "a"},  // a.b.QDX shown without its extension
        {"b.qdx", "b"},
        {".QDX", ""},
        {"x.", "x"},
        {"x." + QString(199, 'y'), "x"},
        {"x." + QString(205, 'y'), "x" + QString(6, 'y')},
        {"a.b." + QString(200, 'y'), "a.b" + QString(1, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(baseName(c.text), c.expected);
    }
}

TEST(DataFolder, IsFoundWithoutRegardToCase)
{
    // An exact DATA wins over other spellings, and DATA is still returned when no folder exists.
    // Between data and Data, the expected pick is Data.
    const struct {
        const char* what;
        QStringList folders;
        QString expected;
    } cases[] = {
        {"upper case", {"DATA"}, "DATA"},
        {"lower case", {"data"}, "data"},
        {"no data folder", {}, "DATA"},
        {"the exact spelling first", {"data", "DATA"}, "DATA"},
        {"several other spellings: code order", {"data", "Data"}, "Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        for (const QString& folder : c.folders)
            QDir(root.path()).mkdir(folder);
        // The result is the root, a slash, and the spelling found.
        EXPECT_EQ(platform::dataFolder(root.path()), root.path() + "/" + c.expected);
    }
}

// The database is the selected file itself, never another spelling of its name;
// the backup takes the base name beside it.
TEST(CyclePaths, TheSelectedFileAndItsBackupBesideIt)
{
    // The backup is the base plus .FBK in the database's own folder, whatever the case of the
    // database's extension.
    const struct {
        QString databaseFile;
        QString base;
        QString backupFile;
    } cases[] = {
        {"/w/data/b.qdx", "b", "/w/data/b.FBK"},
        {"/w/DATA/b.QDX", "b", "/w/DATA/b.FBK"},
        {"/w/DATA/a.b.QDX", "a.b", "/w/DATA/a.b.FBK"},
        {"/w/data/" + platform::decodeSystemText("d\xe9j\xe0.QDX"), platform::decodeSystemText("d\xe9j\xe0"),
         "/w/data/" + platform::decodeSystemText("d\xe9j\xe0.FBK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.databaseFile.toStdString());
        const auto paths = cyclePaths(c.databaseFile, c.base);
        EXPECT_EQ(paths.databaseFile, c.databaseFile);
        EXPECT_EQ(paths.backupFile, c.backupFile);
    }
}

// The counts of a database framing a backup and the full shutdown after it, judged
// by what the cycle's own requests add on two servers that differ.
TEST(WrittenBetween, OnlyWhenBothCountsGrewBeyondTheCyclesOwn)
{
    // With before {100, 50} and own {8, 2}: after {113, 52} is not written, since transactions
    // grew by exactly 2. After {109, 53} is written, since both counts grew beyond 8 and 2. After
    // {107, 52} is written too, since attachments grew by 7, fewer than the cycle's own.
    const maintenance::DatabaseCounts before{100, 50};
    const struct {
        const char* what;
        maintenance::DatabaseCounts own;
        maintenance::DatabaseCounts after;
        bool written;
    } cases[] = {
        {"the cycle alone", {8, 2}, {108, 52}, false},
        {"the cycle alone, on another server", {4, 3}, {104, 53}, false},
        {"refused attempts to attach", {8, 2}, {113, 52}, false},
        {"a transaction of the server's own", {8, 2}, {108, 53}, false},
        {"someone attached and wrote", {8, 2}, {109, 53}, true},
        {"someone attached and wrote, on another server", {4, 3}, {105, 54}, true},
        {"someone attached, wrote twice", {8, 2}, {109, 54}, true},
        {"refused attempts and the server's own transaction together", {8, 2}, {111, 53}, true},
        {"fewer attachments than the cycle makes", {8, 2}, {107, 52}, true},
        {"fewer transactions than the cycle makes", {8, 2}, {108, 51}, true},
        {"one server's cycle judged by the other's share", {8, 2}, {104, 53}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(maintenance::mayHaveBeenWritten(before, c.after, c.own), c.written);
    }
}

// The share is kept whole or not at all, and a file that does not hold one is no share.
TEST(KeptShare, ReadsBackWhatItWroteAndNothingElse)
{
    test_support::TempFolder folder;
    const maintenance::KeptShare kept(folder.path());
    EXPECT_FALSE(kept.read().has_value());
    // A share that was written reads back whole.
    ASSERT_TRUE(kept.write({8, 2}));
    const std::optional<maintenance::DatabaseCounts> read = kept.read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->attachments, 8);
    EXPECT_EQ(read->transactions, 2);

    // Each content is missing a count, has one too many, is not a number, or holds a count out of
    // range.
    for (const char* content : {"", "8", "8 2 1", "eight 2", "0 2", "8 -1", "\x00\x01"}) {
        SCOPED_TRACE(content);
        // This is the share's file in the folder, written directly so that read meets each
        // content.
        QFile file(folder.path() + "/.backup_donne.counts");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Anything but two valid counts reads as no share at all.
        EXPECT_FALSE(kept.read().has_value());
    }
}

}  // namespace
