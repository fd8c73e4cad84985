#include "platform/SharedMemoryRecord.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::ProcessIdentity;
using platform::SharedMemoryRecord;
using Outcome = SharedMemoryRecord::Outcome;

namespace {

constexpr uid_t kNobody = 65534;

// A record name no other test uses: tests run in parallel processes.
QString uniqueRecordName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("TEST_%1_%2.BIN").arg(info->name()).arg(::getpid()).toUpper();
}

QByteArray systemNameOf(const QString& recordName) {
    return SharedMemoryRecord::systemName(recordName, ::geteuid());
}

bool recordExists(const QString& recordName) {
    const int fd = ::shm_open(systemNameOf(recordName).constData(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Removes a block left over by a failed test.
struct RecordCleanup {
    QString name;
    ~RecordCleanup() { ::shm_unlink(systemNameOf(name).constData()); }
};


char readByte(int fd) {
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : '\0';
}

char outcomeByte(Outcome outcome) {
    switch (outcome) {
    case Outcome::FirstCopy: return 'F';
    case Outcome::LaterCopy: return 'L';
    case Outcome::NoRecord: return 'N';
    }
    return '?';
}

// A copy in another process: opens the record, reports its outcome on a pipe and
// holds the record until it is killed. Returns the child's pid.
pid_t startHoldingCopy(const QString& recordName, const QString& endpoint) {
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto* record = new SharedMemoryRecord(recordName);  // never released: the process is killed
        const char byte = outcomeByte(record->open(endpoint));
        [[maybe_unused]] auto written = ::write(report[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    const char outcome = readByte(report[0]);
    ::close(report[0]);
    EXPECT_EQ(outcome, 'F');
    return child;
}

void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

TEST(SingleInstanceRecordName, IsTheExecutableFileNameInUpperCase) {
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
        EXPECT_EQ(SharedMemoryRecord::nameForExecutable(QString::fromUtf8(c.executable)), QString::fromUtf8(c.recordName));
    }
}

TEST(SingleInstanceRecordName, CarriesTheUserSoOtherUsersUseAnotherBlock) {
    EXPECT_EQ(SharedMemoryRecord::systemName("BACKUP_DONNE", 1000), QByteArray("/BACKUP_DONNE.1000"));
    EXPECT_NE(SharedMemoryRecord::systemName("BACKUP_DONNE", 1000), SharedMemoryRecord::systemName("BACKUP_DONNE", 1001));
}

TEST(SingleInstanceRecord, SecondHolderFindsTheFirstCopy) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    SharedMemoryRecord first(name);
    SharedMemoryRecord later(name);

    ASSERT_EQ(first.open("/tmp/first.socket"), Outcome::FirstCopy);
    ASSERT_EQ(later.open("/tmp/later.socket"), Outcome::LaterCopy);
    EXPECT_EQ(later.firstEndpoint(), "/tmp/first.socket");
    EXPECT_EQ(later.firstPid(), ::getpid());

    // Private to this user.
    const int fd = ::shm_open(systemNameOf(name).constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SingleInstanceRecord, DisappearsWithTheLastHolder) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    SharedMemoryRecord first(name);
    SharedMemoryRecord later(name);
    ASSERT_EQ(first.open("a"), Outcome::FirstCopy);
    ASSERT_EQ(later.open("b"), Outcome::LaterCopy);

    first.release();
    EXPECT_TRUE(recordExists(name));
    later.release();
    EXPECT_FALSE(recordExists(name));
}

TEST(SingleInstanceRecord, RefusedCopyStillRunningDoesNotRefuseTheNextOnceTheFirstEnded) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    SharedMemoryRecord first(name);
    SharedMemoryRecord refused(name);
    ASSERT_EQ(first.open("first"), Outcome::FirstCopy);
    ASSERT_EQ(refused.open("refused"), Outcome::LaterCopy);
    first.release();

    SharedMemoryRecord next(name);
    EXPECT_EQ(next.open("next"), Outcome::FirstCopy);
    SharedMemoryRecord afterNext(name);
    ASSERT_EQ(afterNext.open("after"), Outcome::LaterCopy);
    EXPECT_EQ(afterNext.firstEndpoint(), "next");
}

TEST(SingleInstanceRecord, AnotherExecutableNameRunsAlongside) {
    const QString name = uniqueRecordName();
    const QString otherName = "OTHER_" + name;
    RecordCleanup cleanup{name};
    RecordCleanup otherCleanup{otherName};
    SharedMemoryRecord first(name);
    SharedMemoryRecord other(otherName);

    EXPECT_EQ(first.open("a"), Outcome::FirstCopy);
    EXPECT_EQ(other.open("b"), Outcome::FirstCopy);
}

TEST(SingleInstanceRecord, CopyKilledEarlierDoesNotRefuseTheNext) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "killed and reaped" : "killed, not yet reaped");
        const pid_t child = startHoldingCopy(name, "/tmp/killed.socket");
        ASSERT_GT(child, 0);
        ::kill(child, SIGKILL);
        if (reaped)
            ::waitpid(child, nullptr, 0);
        else
            while (ProcessIdentity{child, platform::processStartTime(child)}.isAlive())
                ::sched_yield();  // until it is a zombie
        ASSERT_TRUE(recordExists(name));

        SharedMemoryRecord next(name);
        EXPECT_EQ(next.open("/tmp/next.socket"), Outcome::FirstCopy);
        EXPECT_EQ(next.abandonedEndpoint(), "/tmp/killed.socket");
        next.release();
        EXPECT_FALSE(recordExists(name)) << "the dead holder must not keep the record";
        if (!reaped)
            ::waitpid(child, nullptr, 0);
    }
}

TEST(SingleInstanceRecord, LaterCopyInAnotherProcessFindsTheFirst) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    const pid_t child = startHoldingCopy(name, "/tmp/child.socket");
    ASSERT_GT(child, 0);

    SharedMemoryRecord later(name);
    EXPECT_EQ(later.open("/tmp/later.socket"), Outcome::LaterCopy);
    EXPECT_EQ(later.firstPid(), child);
    EXPECT_EQ(later.firstEndpoint(), "/tmp/child.socket");
    killAndReap(child);
}

TEST(SingleInstanceRecord, CopiesStartingTogetherElectOneFirst) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    constexpr int kCopies = 8;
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
            SharedMemoryRecord record(name);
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
    EXPECT_FALSE(recordExists(name));
}

TEST(SingleInstanceRecord, AnotherUserDoesNotSeeTheRecord) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a copy as another user";
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    SharedMemoryRecord first(name);
    ASSERT_EQ(first.open("root.socket"), Outcome::FirstCopy);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 'X';
        if (::setuid(kNobody) == 0) {
            SharedMemoryRecord record(name);
            byte = outcomeByte(record.open("nobody.socket"));
            record.release();
        }
        [[maybe_unused]] auto written = ::write(report[1], &byte, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    EXPECT_EQ(readByte(report[0]), 'F');
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
}

TEST(SingleInstanceRecord, BlockPlantedByAnotherUserIsNotTrusted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a block as another user";
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    const int planted = ::shm_open(systemNameOf(name).constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(::fchown(planted, kNobody, kNobody), 0);
    ::close(planted);

    SharedMemoryRecord record(name);
    EXPECT_EQ(record.open("mine"), Outcome::NoRecord);
    EXPECT_TRUE(record.firstEndpoint().isEmpty());
}

TEST(ProcessIdentity, TellsLiveProcessesFromGoneOnes) {
    const ProcessIdentity self = ProcessIdentity::current();
    EXPECT_NE(self.startTime, 0u);
    EXPECT_TRUE(self.isAlive());
    EXPECT_FALSE((ProcessIdentity{self.pid, self.startTime + 1}.isAlive())) << "pid reused by a later process";

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    const ProcessIdentity gone{child, platform::processStartTime(child)};
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(gone.isAlive());
}
