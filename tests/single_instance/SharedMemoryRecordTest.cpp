/*
 * Checks the single-instance record, a file in a private folder that the first copy of the program
 * creates and that later copies open to find the first copy's pid and endpoint. Each test builds
 * SharedMemoryRecord objects on a fresh temporary folder, calls open() with an endpoint string and
 * checks the Outcome, then calls release() and checks whether the file is still there. Cases that
 * span processes fork children that open the record and report their outcome as one byte on a
 * pipe, so the parent learns each result without any shared state. Cases that need root skip
 * themselves otherwise.
 */
#include "platform/SharedMemoryRecord.h"

#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::ProcessIdentity;
using platform::SharedMemoryRecord;
using Outcome = SharedMemoryRecord::Outcome;

namespace {

// Used as the uid and gid of a different user: the other-user test switches a child to it, and one
// planted-file case hands the record file to it with fchown.
constexpr uid_t kNobody = 65534;

// A record name no other test uses: tests run in parallel processes.
QString uniqueRecordName()
{
    // The test name plus the pid keeps names apart both between tests and between parallel
    // processes; toUpper matches the upper-case names that nameForExecutable gives.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("TEST_%1_%2.BIN").arg(info->name()).arg(::getpid()).toUpper();
}

// A folder private to this user, as the program's own would be, removed at the end.
struct RecordFolder {
    // Deleted with its contents when the struct goes out of scope, so a record left behind by a
    // failing test cannot reach the next one.
    QTemporaryDir folder;
    QString path() const { return folder.path(); }
    // The path comes from SharedMemoryRecord itself, so the tests look at the same file the class
    // uses.
    QString file(const QString& recordName) const { return SharedMemoryRecord::filePath(path(), recordName); }
};

bool recordExists(const RecordFolder& folder, const QString& recordName)
{
    return QFileInfo::exists(folder.file(recordName));
}

char readByte(int fd)
{
    char byte = 0;
    // Gives '\0' on end of file or error, for example when a child exits without writing, so a
    // missing report fails the comparison instead of yielding an unset byte.
    return ::read(fd, &byte, 1) == 1 ? byte : '\0';
}

// One byte per Outcome so that a child can report over a pipe; '?' appears only if a value outside
// the four cases arrives.
char outcomeByte(Outcome outcome)
{
    switch (outcome) {
    case Outcome::FirstCopy: return 'F';
    case Outcome::LaterCopy: return 'L';
    case Outcome::NoRecord: return 'N';
    case Outcome::Busy: return 'B';
    }
    return '?';
}

// A copy in another process: opens the record, reports its outcome on a pipe and
// holds the record until it is killed. Returns the child's pid.
pid_t startHoldingCopy(const QString& recordName, const QString& folder, const QString& endpoint)
{
    // Gives -1 if the pipe cannot be made; callers check the result with ASSERT_GT.
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    // If fork fails, child is -1: the parent closes the only write end, readByte sees end of file,
    // the expectation fails and -1 is returned.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto* record = new SharedMemoryRecord(recordName, folder);  // never released: the process is killed
        const char byte = outcomeByte(record->open(endpoint));
        [[maybe_unused]] auto written = ::write(report[1], &byte, 1);
        // Holds the record until the parent's SIGKILL, so the child never returns into gtest code.
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    // Blocks until the child has opened the record, so the caller continues only once the record
    // is held.
    const char outcome = readByte(report[0]);
    ::close(report[0]);
    // Every caller uses a fresh record name, so the child has to be the first copy.
    EXPECT_EQ(outcome, 'F');
    return child;
}

// SIGKILL gives the child no chance to release; waitpid then reaps it so that no zombie is left.
void killAndReap(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

// Only the last path component counts, with either slash, dots kept and letters upper-cased,
// accented ones included; dots in folder names do not matter, so /folder.with.dots/run gives RUN.
TEST(SingleInstanceRecordName, IsTheExecutableFileNameInUpperCase)
{
    const struct {
        const char* executable;
        const char* recordName;
    } cases[] = {
        {"/opt/tools/backup_donne", "BACKUP_DONNE"},
        {"backup_donne", "BACKUP_DONNE"},
        {"./build/app/backup_donne", "BACKUP_DONNE"},
        {"/usr/bin/other_name", "OTHER_NAME"},
        {"C:/Outils/tool.exe", "TOOL.EXE"},
        {"/x/Tool.New.Exe", "TOOL.NEW.EXE"},
        {"/x/sauvegarde-données", "SAUVEGARDE-DONNÉES"},
        {"/folder.with.dots/run", "RUN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(SharedMemoryRecord::nameForExecutable(QString::fromUtf8(c.executable)),
                  QString::fromUtf8(c.recordName));
    }
}

// Both records live in one process, so the later one must report this process's own pid as the
// first copy's.
TEST(SingleInstanceRecord, SecondHolderFindsTheFirstCopy)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    SharedMemoryRecord later(name, folder.path());

    ASSERT_EQ(first.open("/tmp/first.socket"), Outcome::FirstCopy);
    ASSERT_EQ(later.open("/tmp/later.socket"), Outcome::LaterCopy);
    EXPECT_EQ(later.firstEndpoint(), "/tmp/first.socket");
    EXPECT_EQ(later.firstPid(), ::getpid());

    // Private to this user.
    struct stat info {};
    // lstat rather than stat, so a symbolic link at this path would not pass as a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(folder.file(name)).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The first copy releases first, yet the file stays while the later holder still has it; the file
// goes only with the last release.
TEST(SingleInstanceRecord, DisappearsWithTheLastHolder)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    SharedMemoryRecord later(name, folder.path());
    ASSERT_EQ(first.open("a"), Outcome::FirstCopy);
    ASSERT_EQ(later.open("b"), Outcome::LaterCopy);

    first.release();
    EXPECT_TRUE(recordExists(folder, name));
    later.release();
    EXPECT_FALSE(recordExists(folder, name));
}

// A refused copy that keeps running must not take the slot: once the first releases, a new record
// becomes FirstCopy and the next one finds the new endpoint.
TEST(SingleInstanceRecord, RefusedCopyStillRunningDoesNotRefuseTheNextOnceTheFirstEnded)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    SharedMemoryRecord refused(name, folder.path());
    ASSERT_EQ(first.open("first"), Outcome::FirstCopy);
    ASSERT_EQ(refused.open("refused"), Outcome::LaterCopy);
    first.release();

    SharedMemoryRecord next(name, folder.path());
    EXPECT_EQ(next.open("next"), Outcome::FirstCopy);
    SharedMemoryRecord afterNext(name, folder.path());
    ASSERT_EQ(afterNext.open("after"), Outcome::LaterCopy);
    EXPECT_EQ(afterNext.firstEndpoint(), "next");
}

// Records with different names stay independent, even in the same folder.
TEST(SingleInstanceRecord, AnotherExecutableNameRunsAlongside)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    SharedMemoryRecord other("OTHER_" + name, folder.path());

    EXPECT_EQ(first.open("a"), Outcome::FirstCopy);
    EXPECT_EQ(other.open("b"), Outcome::FirstCopy);
}

// Runs twice, once while the killed child is still an unreaped zombie whose pid still exists, and
// once after it has been reaped.
TEST(SingleInstanceRecord, CopyKilledEarlierDoesNotRefuseTheNext)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "killed and reaped" : "killed, not yet reaped");
        const pid_t child = startHoldingCopy(name, folder.path(), "/tmp/killed.socket");
        ASSERT_GT(child, 0);
        ::kill(child, SIGKILL);
        // In the unreaped case, waits until ProcessIdentity, built from the child's pid and start
        // time, no longer calls the child alive.
        if (reaped)
            ::waitpid(child, nullptr, 0);
        else
            while (ProcessIdentity{child, platform::processStartTime(child)}.isAlive())
                ::sched_yield();  // until it is a zombie
        // SIGKILL let no cleanup run, so the file must still exist and the next copy has to judge
        // its holder dead.
        ASSERT_TRUE(recordExists(folder, name));

        SharedMemoryRecord next(name, folder.path());
        EXPECT_EQ(next.open("/tmp/next.socket"), Outcome::FirstCopy);
        // The dead holder's endpoint comes back through abandonedEndpoint, while the new copy
        // still counts as first.
        EXPECT_EQ(next.abandonedEndpoint(), "/tmp/killed.socket");
        next.release();
        EXPECT_FALSE(recordExists(folder, name)) << "the dead holder must not keep the record";
        // Reaped only after the checks, so the zombie existed during the whole first pass.
        if (!reaped)
            ::waitpid(child, nullptr, 0);
    }
}

// The child holds the record, so the pid and endpoint that later reports must come from the record
// and not from this process.
TEST(SingleInstanceRecord, LaterCopyInAnotherProcessFindsTheFirst)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    const pid_t child = startHoldingCopy(name, folder.path(), "/tmp/child.socket");
    ASSERT_GT(child, 0);

    SharedMemoryRecord later(name, folder.path());
    EXPECT_EQ(later.open("/tmp/later.socket"), Outcome::LaterCopy);
    EXPECT_EQ(later.firstPid(), child);
    EXPECT_EQ(later.firstEndpoint(), "/tmp/child.socket");
    killAndReap(child);
}

// Eight processes race to open the same record, and exactly one of them may become first.
TEST(SingleInstanceRecord, CopiesStartingTogetherElectOneFirst)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    constexpr int kCopies = 8;
    // start frees all children at once when its write end closes; results collects one byte from
    // each child; finish keeps every child holding its record until all have decided, so no early
    // release lets a second copy become first.
    int start[2], results[2], finish[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(finish), 0);

    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            ::close(finish[1]);
            readByte(start[0]);  // all copies leave this together when the pipe closes
            SharedMemoryRecord record(name, folder.path());
            const char byte = outcomeByte(record.open("copy"));
            [[maybe_unused]] auto written = ::write(results[1], &byte, 1);
            readByte(finish[0]);  // hold the record until every copy has decided
            record.release();
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    ::close(finish[0]);

    int firsts = 0, laters = 0;
    for (int i = 0; i < kCopies; ++i) {
        const char byte = readByte(results[0]);
        firsts += byte == 'F';
        laters += byte == 'L';
    }
    ::close(finish[1]);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    ::close(results[0]);
    ::close(results[1]);

    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(laters, kCopies - 1);
    // With all eight released, the last release must have removed the file.
    EXPECT_FALSE(recordExists(folder, name));
}

// Runs only as root: a forked child switches to kNobody and must neither open root's record nor be
// stopped from making one of its own.
TEST(SingleInstanceRecord, AnotherUserCannotReachTheRecordAndKeepsItsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a copy as another user";
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    ASSERT_EQ(first.open("root.socket"), Outcome::FirstCopy);
    QTemporaryDir tmp;  // stands for /tmp
    ::chmod(QFile::encodeName(tmp.path()).constData(), 01777);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char bytes[2] = {'X', 'X'};
        // The group is changed first, because after setuid gives up root the process can no longer
        // change it; if either call fails, the child reports 'X' twice and both expectations fail.
        if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            SharedMemoryRecord intruder(name, folder.path());
            bytes[0] = outcomeByte(intruder.open("nobody.socket"));
            // choosePrivateFolder is given root's folder and a path under the world-writable,
            // sticky tmp; the expectations need it to yield a folder where this user can make its
            // own record.
            const QString own = platform::choosePrivateFolder({{folder.path(), true}, {tmp.path() + "/nobody", true}});
            SharedMemoryRecord record(name, own);
            bytes[1] = outcomeByte(record.open("nobody.socket"));
            record.release();
        }
        [[maybe_unused]] auto written = ::write(report[1], bytes, 2);
        ::_exit(0);
    }
    ::close(report[1]);
    EXPECT_EQ(readByte(report[0]), 'N') << "another user opened this user's record";
    EXPECT_EQ(readByte(report[0]), 'F') << "another user has no record of its own";
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    // After the intruder's attempts, root's record still names root's endpoint.
    EXPECT_EQ(first.firstEndpoint(), "root.socket");
}

// Each case plants something at the record's path; open must answer NoRecord and leave that
// thing's mode, owner and size as they were.
TEST(SingleInstanceRecord, FileThatIsNotThisUsersOwnIsNeitherUsedNorWaitedFor)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    const QString file = folder.file(name);
    const QByteArray path = QFile::encodeName(file);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        bool needsRoot;
        std::function<bool()> plant;
    } cases[] = {
        {"a file open to others", false,
         [&] {
             // Created with 0600 and only then widened by fchmod, because the create mode is
             // reduced by the umask.
             const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
             return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
         }},
        {"a symbolic link to this user's file", false,
         [&] {
             // The link is relative, so it points at target in the same folder, a file this user
             // owns.
             QFile target(folder.path() + "/target");
             return target.open(QIODevice::WriteOnly) && ::symlink("target", path.constData()) == 0;
         }},
        {"a folder", false, [&] { return ::mkdir(path.constData(), 0700) == 0; }},
        {"another user's file", true,
         [&] {
             const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
             return fd >= 0 && ::fchown(fd, kNobody, kNobody) == 0 && ::close(fd) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The chown case needs root and is skipped otherwise.
        if (c.needsRoot && !root)
            continue;
        ASSERT_TRUE(c.plant());
        struct stat before {};
        ::lstat(path.constData(), &before);

        SharedMemoryRecord record(name, folder.path());
        EXPECT_EQ(record.open("mine"), Outcome::NoRecord);
        EXPECT_TRUE(record.firstEndpoint().isEmpty());
        record.release();

        struct stat after {};
        ::lstat(path.constData(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_size, before.st_size);
        // Each case removes what it planted, unlink for files and links and rmdir for the folder,
        // so the next case finds the path free.
        if (::unlink(path.constData()) != 0)
            ::rmdir(path.constData());
    }
}

// Another process of the same user holds the file's flock; a later open must give up with Busy
// after about kLockWaitMs, and the first copy's release must not wait much longer than that
// either.
TEST(SingleInstanceRecord, LockHeldPastTheWaitStopsNeitherTheStartNorTheEnd)
{
    const QString name = uniqueRecordName();
    RecordFolder folder;
    SharedMemoryRecord first(name, folder.path());
    ASSERT_EQ(first.open("first"), Outcome::FirstCopy);

    // A stuck holder: another process of this user that keeps the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Opens the existing record file directly and takes an exclusive flock, playing a holder
        // that is stuck.
        const int fd = ::open(QFile::encodeName(folder.file(name)).constData(), O_RDWR);
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'L' : 'X';
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    // Waits until the lock is taken, so timing starts with the lock already held.
    ASSERT_EQ(readByte(ready[0]), 'L');

    // Upper-bound slack for slow machines; the lower bound allows 100 ms for coarse timers.
    constexpr qint64 kMargin = 3000;
    QElapsedTimer clock;
    clock.start();
    SharedMemoryRecord later(name, folder.path());
    EXPECT_EQ(later.open("later"), Outcome::Busy);
    EXPECT_GE(clock.elapsed(), SharedMemoryRecord::kLockWaitMs - 100);
    EXPECT_LT(clock.elapsed(), SharedMemoryRecord::kLockWaitMs + kMargin);

    clock.restart();
    first.release();
    EXPECT_LT(clock.elapsed(), SharedMemoryRecord::kLockWaitMs + kMargin);
    killAndReap(child);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A ProcessIdentity pairs a pid with its start time, so a pid whose start time differs does not
// count as alive.
TEST(ProcessIdentity, TellsLiveProcessesFromGoneOnes)
{
    const ProcessIdentity self = ProcessIdentity::current();
    EXPECT_NE(self.startTime, 0u);
    EXPECT_TRUE(self.isAlive());
    EXPECT_FALSE((ProcessIdentity{self.pid, self.startTime + 1}.isAlive())) << "pid reused by a later process";

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // The start time is read before reaping, while the pid still belongs to the child.
    const ProcessIdentity gone{child, platform::processStartTime(child)};
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(gone.isAlive());
}
