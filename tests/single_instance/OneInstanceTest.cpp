#include "app/OneInstance.h"
#include "app/U_Backup_donne.h"
#include "platform/SharedMemoryRecord.h"
#include "support/ApplicationEnvironment.h"
#include "support/EnvironmentValue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SharedMemoryRecord;
using namespace app;

namespace {

[[maybe_unused]] auto* const qtEnvironment =
    test_support::addApplicationEnvironment<QApplication>("single_instance_guard_tests");

QString uniqueRecordName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("TEST_%1_%2").arg(info->name()).arg(::getpid()).toUpper();
}

// Sends the request byte without blocking this thread, lets the events run until
// the acknowledgement comes and returns it.
QByteArray requestAndWaitForAnswer(const QString& endpoint)
{
    QLocalSocket client;
    client.connectToServer(endpoint);
    if (!client.waitForConnected(5000))
        return {};
    client.write("R", 1);
    client.flush();
    QSignalSpy answered(&client, &QLocalSocket::readyRead);
    while (client.bytesAvailable() == 0 && answered.wait(10000)) {
    }
    return client.readAll();
}

// Runs the main event loop until a quit request ends it, or `limitMs` has passed;
// its exit code: 0 for a quit request, 99 when the time was up.
int mainLoopExitCode(int limitMs)
{
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(limitMs);
    return QApplication::exec();
}

// True when the main loop ended with exit code 0 through a quit request. The
// limit only keeps a broken build from hanging the test.
bool mainLoopEndsWithCodeZero()
{
    return mainLoopExitCode(30000) == 0;
}

// A first copy that is stuck: its socket listens, but nothing ever answers (the
// listening thread is the test's, blocked while the later copy waits).
struct StuckFirstCopy {
    explicit StuckFirstCopy(const QString& folder) { server.listen(folder + "/stuck.socket"); }
    QString endpoint() const { return server.fullServerName(); }
    QLocalServer server;
};

// A first copy whose socket is gone.
struct UnreachableFirstCopy {
    explicit UnreachableFirstCopy(const QString&) {}
    QString endpoint() const { return QStringLiteral("/nonexistent/one-instance.socket"); }
};

constexpr uid_t kNobody = 65534;

// Ends the test program (SIGALRM) when its scope lasts longer than `seconds`: a
// start that hangs must fail the test, not wait for the test runner's timeout.
struct HangWatchdog {
    explicit HangWatchdog(unsigned seconds) { ::alarm(seconds); }
    ~HangWatchdog() { ::alarm(0); }
};

// A file made and locked by the calling process (kept open: the lock lasts).
bool makeLockedFile(const char* path, mode_t mode)
{
    const int fd = ::open(path, O_RDWR | O_CREAT, mode);
    return fd >= 0 && ::fchmod(fd, mode) == 0 && ::flock(fd, LOCK_EX) == 0;
}

// A socket that listens at `path` and never answers (the calling process never accepts).
bool listenForever(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0
           && ::chmod(path, 0777) == 0;
}

// Another local user (nobody) in a child process: runs `prepare`, reports on a
// pipe and stays, holding what it made, until killed. Returns its pid, or -1.
pid_t anotherUserHolding(const std::function<bool()>& prepare)
{
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const char byte = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && prepare() ? 'R' : 'X';
        [[maybe_unused]] auto written = ::write(report[1], &byte, 1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    const bool ready = ::read(report[0], &byte, 1) == 1 && byte == 'R';
    ::close(report[0]);
    ::close(report[1]);
    if (!ready) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Stands in for the first copy in another process: answers one request on its
// own thread with blocking calls.
class FirstCopyStandIn {
public:
    explicit FirstCopyStandIn(const QString& folder)
    {
        std::promise<QString> listening;
        std::future<QString> endpoint = listening.get_future();
        thread_.reset(QThread::create([this, &listening, folder] { serveOneRequest(listening, folder); }));
        thread_->start();
        endpoint_ = endpoint.get();
    }
    ~FirstCopyStandIn() { thread_->wait(); }

    const QString& endpoint() const { return endpoint_; }
    bool requestHandled() const { return requestHandled_; }

private:
    void serveOneRequest(std::promise<QString>& listening, const QString& folder)
    {
        QLocalServer server;
        server.listen(folder + "/first-copy-stand-in.socket");
        listening.set_value(server.fullServerName());
        if (!server.waitForNewConnection(30000))
            return;
        QLocalSocket* socket = server.nextPendingConnection();
        while (socket->bytesAvailable() == 0 && socket->waitForReadyRead(30000)) {
        }
        if (socket->readAll().size() != 1)
            return;
        requestHandled_ = true;  // before the acknowledgement leaves
        socket->write("A", 1);
        socket->waitForBytesWritten(30000);
        socket->waitForDisconnected(30000);
    }

    std::unique_ptr<QThread> thread_;
    QString endpoint_;
    std::atomic<bool> requestHandled_{false};
};

// This process as a later copy: the single-instance record, in a folder of its
// own, names a first copy reached at the endpoint of `firstCopy`.
template <typename FirstCopy>
struct LaterCopy {
    bool ready() const { return recorded == SharedMemoryRecord::Outcome::FirstCopy && detection.isLaterCopy(); }

    QTemporaryDir folder;
    FirstCopy firstCopy{folder.path()};
    SharedMemoryRecord firstCopyRecord{uniqueRecordName(), folder.path()};
    const SharedMemoryRecord::Outcome recorded = firstCopyRecord.open(firstCopy.endpoint());
    TOneInstanceDetection detection{firstCopyRecord.recordName(), folder.path()};
};

// Notes the text of each message box shown, and answers none.
class ShownBoxes : public QObject {
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }

    QStringList texts;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                texts << box->text();
        return false;
    }

    static bool anyOpen()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
                return true;
        return false;
    }
};

// How a copy of report_executable, started from `file`, names itself once
// `whileRunning` has changed its file: path, title and single-instance record.
struct SelfNames {
    QString path;
    QString title;
    QString records;
};

SelfNames selfNamesOf(const QString& file, const std::function<void()>& whileRunning)
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.start(file, {});
    if (!copy.waitForStarted(10000))
        return {};
    whileRunning();
    copy.write("\n");
    copy.closeWriteChannel();
    copy.waitForFinished(30000);
    const QStringList lines = QString::fromUtf8(copy.readAllStandardOutput()).split('\n');
    return {lines.value(0), lines.value(1), lines.value(2)};
}

bool installReporter(const QString& path)
{
    return QFile::copy(QStringLiteral(REPORT_EXECUTABLE), path)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

TEST(SingleInstanceGuard, FirstCopyBringsItsWindowForwardOnRequest)
{
    const QString name = uniqueRecordName();
    QTemporaryDir folder;
    TOneInstanceDetection detection(name, folder.path());
    ASSERT_FALSE(detection.isLaterCopy());
    ASSERT_FALSE(detection.firstCopyEndpoint().isEmpty());

    QWidget window;
    TLMDOneInstance guard(&window, &detection);
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    EXPECT_EQ(requestAndWaitForAnswer(detection.firstCopyEndpoint()), QByteArray("A"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.isMinimized());
}

TEST(SingleInstanceGuard, FirstCopyMinimisedStaysMinimised)
{
    const QString name = uniqueRecordName();
    QTemporaryDir folder;
    TOneInstanceDetection detection(name, folder.path());
    QWidget window;
    TLMDOneInstance guard(&window, &detection);
    window.showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    EXPECT_EQ(requestAndWaitForAnswer(detection.firstCopyEndpoint()), QByteArray("A"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

TEST(SingleInstanceGuard, LaterCopyWaitsForTheFirstCopyThenQuits)
{
    LaterCopy<FirstCopyStandIn> copy;
    ASSERT_TRUE(copy.ready());
    EXPECT_EQ(copy.detection.firstCopyEndpoint(), copy.firstCopy.endpoint());

    QWidget window;
    TLMDOneInstance guard(&window, &copy.detection);
    EXPECT_TRUE(copy.firstCopy.requestHandled()) << "the window was created before the first copy answered";

    // Start-up goes on (events handled before the main loop, as a splash may do)
    // and the main loop then ends at once.
    QCoreApplication::processEvents();
    window.show();
    EXPECT_TRUE(mainLoopEndsWithCodeZero());
}

TEST(SingleInstanceGuard, LaterCopyEndsEvenWhenTheFirstCopyCannotBeReached)
{
    LaterCopy<UnreachableFirstCopy> copy;
    ASSERT_TRUE(copy.ready());
    QWidget window;
    TLMDOneInstance guard(&window, &copy.detection);
    window.show();
    EXPECT_TRUE(mainLoopEndsWithCodeZero());
}

// The window's show handler fails (its splash picture is missing) and the error box
// that shows it runs its own event loop, before the main loop, where the quit
// request arrives. The later copy still ends, the box with it, and by itself.
TEST(SingleInstanceGuard, LaterCopyEndsWhenItsWindowsShowHandlerFails)
{
    HangWatchdog watchdog(60);
    LaterCopy<FirstCopyStandIn> copy;
    ASSERT_TRUE(copy.ready());

    TFBackup_donne window(&copy.detection);
    window.splashMilliseconds = 0;
    ShownBoxes boxes;
    Q_CLEANUP_RESOURCE(resources);
    window.show();
    Q_INIT_RESOURCE(resources);

    EXPECT_EQ(boxes.texts, QStringList{"Impossible de lire l'image :/BACKUP."}) << "the show handler did not fail";
    EXPECT_FALSE(ShownBoxes::anyOpen());
    EXPECT_TRUE(mainLoopEndsWithCodeZero());
    // The window's close handler posted a quit request of its own; it is not for the next test.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

TEST(SingleInstanceGuard, AskingTheFirstCopyEndsWithinTheWait)
{
    QTemporaryDir folder;
    constexpr int kWaitMs = 500;
    constexpr qint64 kMarginMs = 1500;
    StuckFirstCopy stuck(folder.path());
    const struct {
        const char* what;
        std::function<QString()> endpoint;
        FirstCopyAnswer expected;
    } cases[] = {
        {"no socket", [&] { return folder.path() + "/none.socket"; }, FirstCopyAnswer::Unreachable},
        {"no endpoint recorded", [] { return QString(); }, FirstCopyAnswer::Unreachable},
        {"a socket nobody answers on", [&] { return stuck.endpoint(); }, FirstCopyAnswer::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(int(askFirstCopyToComeForward(c.endpoint(), kWaitMs)), int(c.expected));
        EXPECT_LT(clock.elapsed(), kWaitMs + kMarginMs);
    }
    SCOPED_TRACE("a first copy that answers");
    FirstCopyStandIn answering(folder.path());
    EXPECT_EQ(int(askFirstCopyToComeForward(answering.endpoint(), kWaitMs)), int(FirstCopyAnswer::CameForward));
    EXPECT_TRUE(answering.requestHandled());
}

TEST(SingleInstanceGuard, LaterCopyStartsNormallyWhenTheFirstCopyDoesNotAnswer)
{
    LaterCopy<StuckFirstCopy> copy;
    ASSERT_TRUE(copy.ready());
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    TLMDOneInstance guard(&window, &copy.detection);
    EXPECT_LT(clock.elapsed(), kFirstCopyAnswerWaitMs + 2000) << "the later copy waited without limit";

    window.show();
    EXPECT_EQ(mainLoopExitCode(500), 99) << "the later copy quit although the first copy never came forward";
}

// The other local user prepares, before this user starts the tool, whatever it can
// at the names the tool used or may use: the old shared-memory block (open to all,
// its lock held), the tool's folder under the temporary folder (open to all) with a
// record file (locked) and a socket that never answers. The tool must start at once,
// in a place of its own, and the guard must work: a second copy is a later copy.
TEST(SingleInstanceGuard, WhatAnotherUserPreparedNeitherHangsTheStartNorTurnsTheGuardOff)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another local user";
    QTemporaryDir tmp;  // stands for /tmp
    QTemporaryDir home;
    ::chmod(QFile::encodeName(tmp.path()).constData(), 01777);
    test_support::EnvironmentValue runtime("XDG_RUNTIME_DIR", nullptr);
    test_support::EnvironmentValue temp("TMPDIR", QFile::encodeName(tmp.path()).constData());
    test_support::EnvironmentValue homeVariable("HOME", QFile::encodeName(home.path()).constData());

    const QString recordName = SharedMemoryRecord::nameForExecutable(QCoreApplication::applicationFilePath());
    const QByteArray oldBlock = "/" + recordName.toUtf8() + "." + QByteArray::number(::geteuid());
    const QByteArray taken = QFile::encodeName(tmp.path() + QStringLiteral("/backup_donne-%1").arg(::geteuid()));
    const QByteArray takenRecord =
        QFile::encodeName(SharedMemoryRecord::filePath(QFile::decodeName(taken), recordName));
    const QByteArray takenSocket = taken + "/" + recordName.toUtf8() + "." + QByteArray::number(::getpid()) + ".socket";
    const pid_t intruder = anotherUserHolding([&] {
        const int block = ::shm_open(oldBlock.constData(), O_RDWR | O_CREAT, 0666);
        return block >= 0 && ::fchmod(block, 0666) == 0 && ::flock(block, LOCK_EX) == 0
               && ::mkdir(taken.constData(), 0777) == 0 && ::chmod(taken.constData(), 0777) == 0
               && makeLockedFile(takenRecord.constData(), 0666) && listenForever(takenSocket.constData());
    });
    ASSERT_GT(intruder, 0) << "the other user could not prepare its traps";

    QElapsedTimer clock;
    clock.start();
    {
        HangWatchdog watchdog(10);
        TOneInstanceDetection first;
        TOneInstanceDetection later;
        EXPECT_LT(clock.elapsed(), 1000) << "the start waited on what the other user prepared";
        EXPECT_FALSE(first.isLaterCopy());
        EXPECT_TRUE(later.isLaterCopy()) << "the guard is off";
        EXPECT_TRUE(later.firstCopyEndpoint().startsWith(home.path())) << later.firstCopyEndpoint().toStdString();
    }
    struct stat record {};
    EXPECT_EQ(::stat(takenRecord.constData(), &record), 0);
    EXPECT_EQ(record.st_uid, kNobody) << "the other user's file was replaced";

    ::kill(intruder, SIGKILL);
    ::waitpid(intruder, nullptr, 0);
    ::shm_unlink(oldBlock.constData());
}

// A program rebuilt while it runs has its file replaced in place (or deleted), and
// the system's link to that file then reads "<path> (deleted)". The program still
// names itself after its file, in its title and its single-instance record alike.
TEST(RunningExecutable, KeepsItsNameWhenItsFileIsReplacedOrDeletedWhileItRuns)
{
    const auto nothing = [](const QString&) {};
    const auto replace = [](const QString& path) {
        ASSERT_TRUE(installReporter(path + ".new"));
        ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto remove = [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); };
    const struct {
        const char* what;
        const char* fileName;
        std::function<void(const QString&)> change;
        const char* title;
        const char* records;
    } cases[] = {
        {"left as it is", "Outil.Neuf", nothing, "Outil", "OUTIL.NEUF.record"},
        {"replaced in place", "Outil.Neuf", replace, "Outil", "OUTIL.NEUF.record"},
        {"deleted", "Outil.Neuf", remove, "Outil", "OUTIL.NEUF.record"},
        {"really named with the mark", "Outil (deleted)", nothing, "Outil (deleted)", "OUTIL (DELETED).record"},
        {"named with the mark, then replaced", "Outil (deleted)", replace, "Outil (deleted)", "OUTIL (DELETED).record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString path = folder.path() + "/" + c.fileName;
        ASSERT_TRUE(installReporter(path));

        const SelfNames names = selfNamesOf(path, [&] { c.change(path); });

        EXPECT_EQ(names.path.toStdString(), path.toStdString());
        EXPECT_EQ(names.title.toStdString(), c.title);
        EXPECT_EQ(names.records.toStdString(), c.records);
    }
}
