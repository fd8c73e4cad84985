#include "platform/LockedFile.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using platform::LockedFile;
using State = LockedFile::State;
using Step = LockedFile::WriteStep;

namespace {

constexpr int kStopped = 3;

struct Stop {
    const char* name;
    Step step;
    QByteArray found;  // what the next holder reads
};

// A holder that dies at any point of a write leaves a readable record: the old
// content or the new one, and nothing that stops the next holder from writing.
TEST(LockedFile, AWriteStoppedAtAnyStepLeavesTheOldContentOrTheNew)
{
    const Stop stops[] = {
        {"stopped once the replacement is created", Step::Created, "old"},
        {"stopped once the replacement is written", Step::Written, "old"},
        {"stopped once the replacement is on the disk", Step::Synced, "old"},
        {"stopped once the replacement has taken the name", Step::Renamed, "new"},
        {"stopped once the folder is on the disk", Step::FolderSynced, "new"},
    };
    // The child must write into this test's folder, not into one of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        const test_support::TempFolder folder;
        const QString path = folder.file(".B.FBK.cycle");
        ASSERT_TRUE(LockedFile(path).replaceContent("old"));

        EXPECT_EXIT(
            {
                LockedFile::afterWriteStep = [&](Step reached) {
                    if (reached == stop.step)
                        ::_exit(kStopped);
                };
                LockedFile(path).replaceContent("new");
            },
            ::testing::ExitedWithCode(kStopped), "");

        LockedFile next(path);
        ASSERT_EQ(next.state(), State::Held);
        EXPECT_EQ(next.content(), stop.found);
        EXPECT_TRUE(next.replaceContent("next"));
        EXPECT_EQ(next.content(), "next");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".B.FBK.cycle"});
    }
}

struct Move {
    const char* name;
    std::function<void(std::unique_ptr<LockedFile>& holder)> move;
    State taken;  // by the process that opened the file before the move
};

// A process that opened the file just before its holder replaced or removed it gets
// that file's lock when the holder lets it go: a lock on a file no longer at the
// path, which must never count as holding the record.
TEST(LockedFile, ALockOnAFileNoLongerAtThePathDoesNotCount)
{
    const Move moves[] = {
        {"content replaced", [](std::unique_ptr<LockedFile>& holder) { holder->replaceContent("new"); }, State::Busy},
        {"holder ended",
         [](std::unique_ptr<LockedFile>& holder) {
             holder->remove();
             holder.reset();
         },
         State::Held},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        const test_support::TempFolder folder;
        const QByteArray path = QFile::encodeName(folder.file("record"));
        auto holder = std::make_unique<LockedFile>(QFile::decodeName(path));
        ASSERT_EQ(holder->state(), State::Held);
        ASSERT_TRUE(holder->replaceContent("old"));

        bool moved = false;
        const platform::FileLock taken = platform::lockFileAt(path, 0, [&] {
            const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (!moved) {
                moved = true;
                move.move(holder);
            }
            return descriptor;
        });

        EXPECT_TRUE(moved);
        EXPECT_EQ(taken.state, move.taken);
        if (taken.state == State::Held) {
            EXPECT_TRUE(platform::pathNames(path, taken.descriptor));
            ::close(taken.descriptor);
        }
    }
}

// A file planted at the name is not used: not followed, not waited on, not taken
// for a record.
TEST(LockedFile, OnlyARegularFileOfOneNameOwnedHereIsTaken)
{
    const struct {
        const char* name;
        std::function<void(const QString& path, const QString& elsewhere)> plant;
    } cases[] = {
        {"a symbolic link", [](const QString& path, const QString& elsewhere) { QFile::link(elsewhere, path); }},
        {"a FIFO", [](const QString& path, const QString&) { ::mkfifo(QFile::encodeName(path).constData(), 0660); }},
        {"a second name of another file",
         [](const QString& path, const QString& elsewhere) {
             ::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData());
         }},
        {"a file of another user and group",
         [](const QString& path, const QString&) {
             test_support::writeFile(path, "phase backup\n");
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 54321, 54321), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempFolder folder;
        const QString elsewhere = folder.file("elsewhere");
        test_support::writeFile(elsewhere, "not a record");
        const QString path = folder.file(".B.FBK.cycle");
        c.plant(path, elsewhere);

        const LockedFile file(path);

        EXPECT_EQ(file.state(), State::Failed);
        EXPECT_FALSE(file.failure().isEmpty());
    }
}

}  // namespace
