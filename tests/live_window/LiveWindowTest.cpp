// The main window while the server works, on a real X server with a window
// manager: a press whose backup pauses after its third line (the thread of the
// server work waits there), watched from outside the program's own thread.

#include "app/LogMemo.h"
#include "app/ShellList.h"
#include "app/U_Backup_donne.h"

#include "app/Application.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WindowTestSupport.h"
#include "support/WorkingDirectory.h"
#include "support/XProbe.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace app;

namespace {

// The program's own kind of application object, for every test of this program:
// errors leaving event handlers reach its error box.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<Application>("live_window_tests");

constexpr int kPausedLine = 3;
constexpr auto kPause = std::chrono::milliseconds(1500);

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notes when the log was painted and how many lines it held then.
class PaintWatch : public QObject {
public:
    struct Paint {
        Clock::time_point at;
        qsizetype lines;
    };
    explicit PaintWatch(LogMemo& log) : log_(log) { log_.installEventFilter(this); }
    std::vector<Paint> paints;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back({Clock::now(), log_.lines().size()});
        return false;
    }

private:
    LogMemo& log_;
};

class LiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb")) << "needs an X server (QT_QPA_PLATFORM=xcb)";
        test_support::createDatabase(data + "/b.QDX", 20000, 8192);
        test_support::createDatabase(data + "/c.QDX", 10, 8192);
        showAndActivate(window);
        ASSERT_TRUE(clickEntry(*list, "b.QDX"));
    }

    // Presses the button; `whilePaused` runs on the thread of the server work, once
    // the third backup line has been handed to its log, before the pause.
    void pressAndPause(const std::function<void()>& whilePaused)
    {
        int count = 0;
        window.afterLineHandedOver = [&](int log, const QString&) {
            if (log != TFBackup_donne::kBackupLog || ++count != kPausedLine)
                return;
            const Clock::time_point until = Clock::now() + kPause;
            whilePaused();
            std::this_thread::sleep_until(until);
        };
        QTest::mouseClick(button, Qt::LeftButton);
        window.afterLineHandedOver = nullptr;
    }

    // Reads something of the window on its own thread, from the thread of the work.
    template <typename Result>
    Result onWindowThread(const std::function<Result()>& read)
    {
        Result result{};
        QMetaObject::invokeMethod(
            &window, [&] { result = read(); }, Qt::BlockingQueuedConnection);
        return result;
    }

    test_support::TempFolder root;
    const QString data = root.subFolder("DATA");
    test_support::WorkingDirectory inRoot{root.path()};
    MessageBoxAnswerer answerer;
    TFBackup_donne window;
    TShellList* list = window.findChild<TShellList*>("ElShellList1");
    QAbstractButton* button = window.findChild<QAbstractButton*>("cxButton28");
    LogMemo* backupLog = window.findChild<LogMemo*>("cxMemo1");
};

TEST_F(LiveWindowTest, ALineFollowedByAPauseIsPaintedWithin50Milliseconds)
{
    PaintWatch watch(*backupLog);
    Clock::time_point handedOver;

    pressAndPause([&] { handedOver = Clock::now(); });

    const auto painted = std::find_if(watch.paints.begin(), watch.paints.end(),
                                      [](const PaintWatch::Paint& paint) { return paint.lines >= kPausedLine; });
    ASSERT_NE(painted, watch.paints.end());
    EXPECT_LE(millisecondsBetween(handedOver, painted->at), 50.0);
    EXPECT_EQ(answerer.boxes.back().text, QStringLiteral("backup et restore terminier ............"));
}

TEST_F(LiveWindowTest, TheWindowRepaintsAfterBeingCoveredAndUncovered)
{
    const QRect frame = window.frameGeometry();
    const QPoint inside = window.mapToGlobal(backupLog->geometry().center());
    QColor whileCovered;
    QColor afterwards;

    pressAndPause([&] {
        XProbe probe;
        ASSERT_TRUE(probe.connected());
        probe.cover(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        whileCovered = probe.pixel(inside);
        probe.uncover();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterwards = probe.pixel(inside);
    });

    EXPECT_EQ(whileCovered, QColor(Qt::red));
    EXPECT_NE(afterwards, QColor(Qt::red)) << "the uncovered window was not painted again";
}

TEST_F(LiveWindowTest, AWindowManagerPingIsAnswered)
{
    const unsigned long id = window.winId();
    double answeredAfterMs = -1;

    pressAndPause([&] {
        XProbe probe;
        ASSERT_TRUE(probe.connected());
        answeredAfterMs = probe.ping(id, 1000);
    });

    EXPECT_GE(answeredAfterMs, 0.0) << "no answer within a second";
    EXPECT_LE(answeredAfterMs, 100.0);
}

// Input during a phase waits, as it did when the phase held the window's thread:
// nothing acts until the phase has ended.
TEST_F(LiveWindowTest, ClicksAndKeysDuringAPhaseChangeNothing)
{
    const QPoint otherEntry = list->viewport()->mapToGlobal(list->rowRect(1).center());
    const QPoint onButton = button->mapToGlobal(button->rect().center());
    const int selectedBefore = list->focusedRow();
    int selectedDuring = -2;
    qsizetype restoreLinesDuring = -1;

    pressAndPause([&] {
        const QString clicks = QString("xdotool mousemove %1 %2 click 1 key Down key End mousemove %3 %4 click 1")
                                   .arg(otherEntry.x())
                                   .arg(otherEntry.y())
                                   .arg(onButton.x())
                                   .arg(onButton.y());
        EXPECT_EQ(std::system(clicks.toUtf8().constData()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        selectedDuring = onWindowThread<int>([&] { return list->focusedRow(); });
        restoreLinesDuring =
            onWindowThread<qsizetype>([&] { return window.findChild<LogMemo*>("cxMemo2")->lines().size(); });
    });

    EXPECT_EQ(selectedDuring, selectedBefore);
    EXPECT_EQ(restoreLinesDuring, 0);
    EXPECT_EQ(answerer.boxes.size(), 1u) << "a second press ran";
}

}  // namespace
