#include "app/OneInstance.h"
#include "platform/SharedMemoryRecord.h"
#include "support/ApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <future>
#include <sys/mman.h>
#include <unistd.h>

using platform::SharedMemoryRecord;

namespace {

[[maybe_unused]] auto* const qtEnvironment =
    test_support::addApplicationEnvironment<QApplication>("single_instance_guard_tests");

QString uniqueRecordName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("TEST_%1_%2").arg(info->name()).arg(::getpid()).toUpper();
}

struct RecordCleanup {
    QString name;
    ~RecordCleanup() { ::shm_unlink(SharedMemoryRecord::systemName(name, ::geteuid()).constData()); }
};

// Sends the request byte without blocking this thread, lets the events run until
// the acknowledgement comes and returns it.
QByteArray requestAndWaitForAnswer(const QString& endpoint) {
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

// Runs the main event loop; true when it ended with exit code 0 through a quit
// request. The fallback only keeps a broken build from hanging the test.
bool mainLoopEndsWithCodeZero() {
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(30000);
    return QApplication::exec() == 0;
}

// Stands in for the first copy in another process: answers one request on its
// own thread with blocking calls.
class FirstCopyStandIn {
public:
    FirstCopyStandIn() {
        std::promise<QString> listening;
        std::future<QString> endpoint = listening.get_future();
        thread_.reset(QThread::create([this, &listening] { serveOneRequest(listening); }));
        thread_->start();
        endpoint_ = endpoint.get();
    }
    ~FirstCopyStandIn() { thread_->wait(); }

    const QString& endpoint() const { return endpoint_; }
    bool requestHandled() const { return requestHandled_; }

private:
    void serveOneRequest(std::promise<QString>& listening) {
        QLocalServer server;
        server.listen(QStringLiteral("one-instance-test-%1").arg(::getpid()));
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

}  // namespace

TEST(SingleInstanceGuard, FirstCopyBringsItsWindowForwardOnRequest) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    TOneInstanceDetection detection(name);
    ASSERT_FALSE(detection.isLaterCopy());
    ASSERT_FALSE(detection.firstCopyEndpoint().isEmpty());

    QWidget window;
    TLMDOneInstance guard(&window);
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    EXPECT_EQ(requestAndWaitForAnswer(detection.firstCopyEndpoint()), QByteArray("A"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.isMinimized());
}

TEST(SingleInstanceGuard, FirstCopyMinimisedStaysMinimised) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    TOneInstanceDetection detection(name);
    QWidget window;
    TLMDOneInstance guard(&window);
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

TEST(SingleInstanceGuard, LaterCopyWaitsForTheFirstCopyThenQuits) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    FirstCopyStandIn firstCopy;
    SharedMemoryRecord firstCopyRecord(name);
    ASSERT_EQ(firstCopyRecord.open(firstCopy.endpoint()), SharedMemoryRecord::Outcome::FirstCopy);

    TOneInstanceDetection detection(name);
    ASSERT_TRUE(detection.isLaterCopy());
    EXPECT_EQ(detection.firstCopyEndpoint(), firstCopy.endpoint());

    QWidget window;
    TLMDOneInstance guard(&window);
    EXPECT_TRUE(firstCopy.requestHandled()) << "the window was created before the first copy answered";

    // Start-up goes on (events handled before the main loop, as a splash may do)
    // and the main loop then ends at once.
    QCoreApplication::processEvents();
    window.show();
    EXPECT_TRUE(mainLoopEndsWithCodeZero());
}

TEST(SingleInstanceGuard, LaterCopyEndsEvenWhenTheFirstCopyCannotBeReached) {
    const QString name = uniqueRecordName();
    RecordCleanup cleanup{name};
    SharedMemoryRecord firstCopyRecord(name);
    ASSERT_EQ(firstCopyRecord.open("/nonexistent/one-instance.socket"), SharedMemoryRecord::Outcome::FirstCopy);

    TOneInstanceDetection detection(name);
    ASSERT_TRUE(detection.isLaterCopy());
    QWidget window;
    TLMDOneInstance guard(&window);
    window.show();
    EXPECT_TRUE(mainLoopEndsWithCodeZero());
}
