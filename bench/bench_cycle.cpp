// One database rebuilt, side by side: the tool's cycle, started by a click on
// its button in a real window (logs painted live), against the server's own
// command-line tool doing the same backup and restore through the same service
// manager. The runs alternate (tool first, then peer first, ...) and the
// medians are compared.
//
//   bench_cycle ROOT BASE PAIRS LABEL [WARMUPS]
//
// ROOT holds DATA/BASE.QDX, a database the server can read and replace.
// The window needs a display (QT_QPA_PLATFORM=xcb under Xvfb, for instance).
// gbak takes the administrator login from ISC_USER and ISC_PASSWORD, which
// bench/run sets.

#include "BenchSupport.h"

#include "app/Application.h"
#include "app/LogMemo.h"
#include "app/ShellList.h"
#include "app/U_Backup_donne.h"
#include "support/XProbe.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using bench::Clock;
using namespace app;

namespace {

const QString kCompletion = QStringLiteral("backup et restore terminier ............");

// Closes every message box as soon as it is shown and notes when it was open,
// so that the time and CPU spent with a box on screen can be left out.
class BoxCloser : public QObject {
public:
    QStringList texts;
    Clock::time_point shownAt, hiddenAt;
    double cpuAtShow = 0, cpuAtHide = 0;

    void reset()
    {
        texts.clear();
        shownAt = hiddenAt = Clock::time_point();
        cpuAtShow = cpuAtHide = 0;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(object);
        if (!box)
            return false;
        if (event->type() == QEvent::Show && !box->property("benchSeen").toBool()) {
            box->setProperty("benchSeen", true);
            shownAt = Clock::now();
            cpuAtShow = bench::cpuSeconds();
            texts << box->text();
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        } else if (event->type() == QEvent::Hide && hiddenAt == Clock::time_point()) {
            hiddenAt = Clock::now();
            cpuAtHide = bench::cpuSeconds();
        }
        return false;
    }
};

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long lines = 0;
};

// What one press showed of the window while the server worked: for each line, the
// time from its handing over by the server work to the first painting of its log
// that holds it; and the window's answers to window-manager pings sent every 20 ms
// while the press ran.
struct Liveness {
    std::vector<double> paintDelaysMs;
    std::vector<double> pingAnswersMs;
    int pingsUnanswered = 0;
};

// Notes when a log was painted and how many lines it held then.
class PaintTimes : public QObject {
public:
    explicit PaintTimes(LogMemo& log) : log_(log) { log_.installEventFilter(this); }
    ~PaintTimes() override { log_.removeEventFilter(this); }
    std::vector<std::pair<Clock::time_point, qsizetype>> paints;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints.emplace_back(Clock::now(), log_.lines().size());
        return false;
    }

private:
    LogMemo& log_;
};

// For the line at `index` (counted in the log) handed over at `at`: the delay to
// the first painting after which the log held it.
double paintDelayMs(const PaintTimes& times, qsizetype index, Clock::time_point at)
{
    for (const auto& [paintedAt, lines] : times.paints) {
        if (lines > index)
            return std::max(0.0, std::chrono::duration<double, std::milli>(paintedAt - at).count());
    }
    return 1e9;  // never painted
}

class CycleBench {
public:
    CycleBench(const QString& root, const QString& base) : root_(root), base_(base)
    {
        database_ = (root + "/DATA/" + base + ".QDX").toStdString();
        backup_ = (root + "/DATA/" + base + ".FBK").toStdString();
        qApp->installEventFilter(&boxes_);
    }

    // One press of the button of a newly shown window: backup, restore,
    // completion box, deletion. A new window each time, since the logs keep
    // the lines of every cycle of a window.
    Run tool()
    {
        openWindow();
        const long linesBefore = loggedLines();
        boxes_.reset();
        const double cpuStart = bench::cpuSeconds();
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(button_, Qt::LeftButton);
        const Clock::time_point end = Clock::now();
        const double cpuEnd = bench::cpuSeconds();
        if (boxes_.texts != QStringList{kCompletion})
            fail("the cycle did not finish: " + boxes_.texts.join(" | ").toStdString());
        if (QFile::exists(QString::fromStdString(backup_)))
            fail("the cycle left its backup file");
        Run run;
        run.seconds = bench::secondsBetween(start, end) - bench::secondsBetween(boxes_.shownAt, boxes_.hiddenAt);
        run.cpuSeconds = (cpuEnd - cpuStart) - (boxes_.cpuAtHide - boxes_.cpuAtShow);
        run.lines = loggedLines() - linesBefore;
        QTest::qWait(50);  // lets the window settle between runs, outside the timing
        return run;
    }

    // One more press, watched: the delay from each line's handing over to its
    // painting, and pings of the window manager answered while the press runs.
    Liveness watched()
    {
        openWindow();
        boxes_.reset();
        PaintTimes backupPaints(*backupLog_);
        PaintTimes restorePaints(*restoreLog_);
        std::vector<std::pair<qsizetype, Clock::time_point>> handedOver[2];
        const qsizetype start[2] = {backupLog_->lines().size(), restoreLog_->lines().size()};
        window_->afterLineHandedOver = [&](int log, const QString&) {
            handedOver[log].emplace_back(start[log] + qsizetype(handedOver[log].size()), Clock::now());
        };
        Liveness liveness;
        std::atomic<bool> pressing{true};
        std::atomic<bool> pingerDone{false};
        const unsigned long windowId = window_->winId();
        std::thread pinger([&] {
            XProbe probe;
            while (probe.connected() && pressing) {
                const double answered = probe.ping(windowId, 2000);
                if (answered < 0)
                    ++liveness.pingsUnanswered;
                else
                    liveness.pingAnswersMs.push_back(answered);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            pingerDone = true;
        });
        QTest::mouseClick(button_, Qt::LeftButton);
        pressing = false;
        // A ping sent as the press ended is answered by events, not by a blocked thread.
        while (!pingerDone)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pinger.join();
        window_->afterLineHandedOver = nullptr;
        if (boxes_.texts != QStringList{kCompletion})
            fail("the watched cycle did not finish: " + boxes_.texts.join(" | ").toStdString());
        const PaintTimes* paints[2] = {&backupPaints, &restorePaints};
        for (int log = 0; log < 2; ++log) {
            for (const auto& [index, at] : handedOver[log])
                liveness.paintDelaysMs.push_back(paintDelayMs(*paints[log], index, at));
        }
        return liveness;
    }

    // The server's own tool: the same backup and restore through the service
    // manager, its verbose output written to files, then the backup deleted.
    Run peer()
    {
        const std::string outputStem = (root_ + "/peer").toStdString();
        const bench::GbakRebuild gbak = bench::rebuildWithGbak(database_, backup_, outputStem);
        if (!gbak.succeeded)
            fail("gbak failed, see " + outputStem + "-backup.txt and " + outputStem + "-restore.txt");
        QTest::qWait(50);
        return {gbak.seconds, gbak.cpuSeconds, gbak.lines};
    }

private:
    [[noreturn]] static void fail(const std::string& why)
    {
        std::fprintf(stderr, "bench_cycle: %s\n", why.c_str());
        std::exit(1);
    }

    void openWindow()
    {
        window_.reset();
        window_ = std::make_unique<TFBackup_donne>();
        window_->splashMilliseconds = 0;
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            fail("the window was not shown");
        QTest::qWait(200);
        button_ = window_->findChild<QAbstractButton*>("cxButton28");
        backupLog_ = window_->findChild<LogMemo*>("cxMemo1");
        restoreLog_ = window_->findChild<LogMemo*>("cxMemo2");
        select();
    }

    void select()
    {
        auto* list = window_->findChild<TShellList*>("ElShellList1");
        for (int row = 0; list && row < list->count(); ++row) {
            if (list->entry(row).fileName == base_ + ".QDX") {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
                if (list->FocusedDisplayName().isEmpty())
                    fail("the entry did not take the focus");
                return;
            }
        }
        fail("the database is not listed");
    }

    static long linesOf(const LogMemo* log) { return long(log->lines().size()); }

    long loggedLines() const { return linesOf(backupLog_) + linesOf(restoreLog_); }

    QString root_;
    QString base_;
    std::string database_;
    std::string backup_;
    BoxCloser boxes_;
    std::unique_ptr<TFBackup_donne> window_;
    QAbstractButton* button_ = nullptr;
    LogMemo* backupLog_ = nullptr;
    LogMemo* restoreLog_ = nullptr;
};

void printRun(const char* who, int pair, const Run& run)
{
    std::printf("  pair %d %-4s %8.3f s  %7ld lines  %8.3f s CPU  %6.2f us CPU/line\n", pair, who, run.seconds,
                run.lines, run.cpuSeconds, run.lines ? run.cpuSeconds * 1e6 / double(run.lines) : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_cycle ROOT BASE PAIRS LABEL [WARMUPS]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString base = QString::fromLocal8Bit(argv[2]);
    const int pairs = std::atoi(argv[3]);
    const std::string label = argv[4];
    const int warmups = argc > 5 ? std::atoi(argv[5]) : 1;

    int appArgc = 1;
    char name[] = "bench_cycle";
    char* appArgv[] = {name, nullptr};
    Application application(appArgc, appArgv);
    if (!QDir::setCurrent(root)) {
        std::fprintf(stderr, "bench_cycle: cannot enter %s\n", argv[1]);
        return 1;
    }

    CycleBench bench(root, base);
    const long rssStart = bench::statusKilobytes("VmHWM");

    long rssOneCycle = 0;
    for (int i = 0; i < warmups; ++i) {
        printRun("tool", 0, bench.tool());
        if (i == 0)
            rssOneCycle = bench::statusKilobytes("VmHWM");
        printRun("gbak", 0, bench.peer());
    }

    std::vector<double> toolSeconds, peerSeconds, pairRatios, toolCpuPerLine, peerCpuPerLine, toolLines, peerLines;
    for (int pair = 1; pair <= pairs; ++pair) {
        Run tool, peer;
        if (pair % 2) {
            tool = bench.tool();
            if (rssOneCycle == 0)
                rssOneCycle = bench::statusKilobytes("VmHWM");
            peer = bench.peer();
        } else {
            peer = bench.peer();
            tool = bench.tool();
        }
        printRun("tool", pair, tool);
        printRun("gbak", pair, peer);
        toolSeconds.push_back(tool.seconds);
        peerSeconds.push_back(peer.seconds);
        pairRatios.push_back(tool.seconds / peer.seconds);
        toolCpuPerLine.push_back(tool.cpuSeconds * 1e6 / double(tool.lines));
        peerCpuPerLine.push_back(peer.cpuSeconds * 1e6 / double(peer.lines));
        toolLines.push_back(double(tool.lines));
        peerLines.push_back(double(peer.lines));
    }

    const Liveness liveness = bench.watched();

    const double toolMedian = bench::median(toolSeconds);
    const double peerMedian = bench::median(peerSeconds);
    std::printf("%s: tool %.3f s, gbak %.3f s (medians of %d), ratio %.3f (median of pair ratios %.3f)\n",
                label.c_str(), toolMedian, peerMedian, pairs, toolMedian / peerMedian, bench::median(pairRatios));
    bench::printFigure(label + ".tool_s", toolMedian, "s");
    bench::printFigure(label + ".peer_s", peerMedian, "s");
    bench::printFigure(label + ".ratio", toolMedian / peerMedian, "");
    bench::printFigure(label + ".pair_ratio", bench::median(pairRatios), "");
    bench::printFigure(label + ".pair_ratio_max", bench::maximum(pairRatios), "");
    bench::printFigure(label + ".tool_lines", bench::median(toolLines), "lines");
    bench::printFigure(label + ".peer_lines", bench::median(peerLines), "lines");
    bench::printFigure(label + ".tool_cpu_per_line", bench::median(toolCpuPerLine), "us");
    bench::printFigure(label + ".peer_cpu_per_line", bench::median(peerCpuPerLine), "us");
    bench::printFigure(label + ".paint_delay_median_ms", bench::median(liveness.paintDelaysMs), "ms");
    bench::printFigure(label + ".paint_delay_p99_ms", bench::percentile(liveness.paintDelaysMs, 0.99), "ms");
    bench::printFigure(label + ".ping_median_ms", bench::median(liveness.pingAnswersMs), "ms");
    bench::printFigure(label + ".ping_p99_ms", bench::percentile(liveness.pingAnswersMs, 0.99), "ms");
    bench::printFigure(label + ".pings", double(liveness.pingAnswersMs.size()), "");
    bench::printFigure(label + ".pings_unanswered", double(liveness.pingsUnanswered), "");
    bench::printFigure(label + ".peak_start", double(rssStart) / 1024, "MB");
    bench::printFigure(label + ".peak_one_cycle", double(rssOneCycle) / 1024, "MB");
    bench::printFigure(label + ".peak_end", double(bench::statusKilobytes("VmHWM")) / 1024, "MB");
    return 0;
}
