#include "maintenance/BackupCycle.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using maintenance::baseName;
using maintenance::cyclePaths;
using test_support::TempFolder;
using test_support::touch;

namespace {

TEST(BaseName, CutsTheLastDotAndAtMost199CharactersAfterIt)
{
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

TEST(CyclePaths, NamesAreMatchedWithoutRegardToCase)
{
    const struct {
        const char* what;
        std::function<void(const QString& root)> prepare;
        QString databaseFile;  // relative to the current directory
        QString backupFile;
    } cases[] = {
        {"upper-case folder and files",
         [](const QString& root) {
             QDir(root).mkdir("DATA");
             touch(root + "/DATA/b.QDX");
         },
         "DATA/b.QDX", "DATA/b.FBK"},
        {"lower-case folder and database file",
         [](const QString& root) {
             QDir(root).mkdir("data");
             touch(root + "/data/b.qdx");
         },
         "data/b.qdx", "data/b.FBK"},
        {"an existing backup in lower case",
         [](const QString& root) {
             QDir(root).mkdir("Data");
             touch(root + "/Data/b.Qdx");
             touch(root + "/Data/b.fbk");
         },
         "Data/b.Qdx", "Data/b.fbk"},
        {"no data folder", [](const QString&) {}, "DATA/b.QDX", "DATA/b.FBK"},
        {"the exact spelling first",
         [](const QString& root) {
             QDir(root).mkdir("DATA");
             touch(root + "/DATA/b.qdx");
             touch(root + "/DATA/b.QDX");
         },
         "DATA/b.QDX", "DATA/b.FBK"},
        {"several other spellings: code order",
         [](const QString& root) {
             QDir(root).mkdir("data");
             QDir(root).mkdir("Data");
         },
         "Data/b.QDX", "Data/b.FBK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        c.prepare(root.path());
        const auto paths = cyclePaths(root.path(), "b");
        EXPECT_EQ(paths.databaseFile, root.path() + "/" + c.databaseFile);
        EXPECT_EQ(paths.backupFile, root.path() + "/" + c.backupFile);
    }
}

TEST(CyclePaths, KeepsTheBaseNameWhole)
{
    TempFolder root;
    QDir(root.path()).mkdir("DATA");
    const auto paths = cyclePaths(root.path(), "a.b");
    EXPECT_EQ(paths.databaseFile, root.path() + "/DATA/a.b.QDX");
    EXPECT_EQ(paths.backupFile, root.path() + "/DATA/a.b.FBK");
}

}  // namespace
