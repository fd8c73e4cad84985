// The fixed steps of a press, around its two phases: from the press to the backup's
// first line (the record, the single-user shutdown, the header), and from the
// restore's last line to the completion box (the restore's detach, the check, the
// record), and what the press still does once the box is closed. The cycle runs in this process against the real
// server, without a window.
//
//     bench_press_steps ROOT BASE PRESSES

#include "BenchSupport.h"

#include "maintenance/BackupCycle.h"
#include "maintenance/CycleWindow.h"
#include "maintenance/ServiceComponent.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>

namespace {

// Notes when the cycle reaches each step; answers nothing, shows nothing.
class TimedWindow : public maintenance::CycleWindow {
public:
    TimedWindow(QString databaseFile, QString fileName)
        : databaseFile_(std::move(databaseFile)), fileName_(std::move(fileName))
    {
    }

    std::optional<bench::Clock::time_point> firstBackupLine;
    bench::Clock::time_point lastRestoreLine;
    std::optional<bench::Clock::time_point> completion;

    QString focusedDisplayName() const override { return databaseFile_; }
    QString selectedText() const override { return fileName_; }
    void focusList() override {}
    void setButtonEnabled(bool) override {}
    void appendBackupLine(const QString&) override
    {
        if (!firstBackupLine)
            firstBackupLine = bench::Clock::now();
    }
    void appendRestoreLine(const QString&) override { lastRestoreLine = bench::Clock::now(); }
    void processMessages() override {}
    void runServerWork(const std::function<void()>& work) override { work(); }
    void showMessage(const maintenance::CycleMessage&) override { completion = bench::Clock::now(); }
    bool ask(const maintenance::CycleMessage&) override { return false; }
    maintenance::BackupService& backupService() override { return backup_; }
    maintenance::RestoreService& restoreService() override { return restore_; }

private:
    QString databaseFile_;
    QString fileName_;
    maintenance::BackupService backup_;
    maintenance::RestoreService restore_;
};

double milliseconds(bench::Clock::time_point start, bench::Clock::time_point end)
{
    return bench::secondsBetween(start, end) * 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_press_steps ROOT BASE PRESSES\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString fileName = QString::fromLocal8Bit(argv[2]) + ".QDX";
    const QString databaseFile = QDir(QString::fromLocal8Bit(argv[1])).filePath("DATA/" + fileName);
    const int presses = std::atoi(argv[3]);
    std::vector<double> before, after, ending;
    // The first press may measure the server's share of the header's counts: left out.
    for (int press = 0; press <= presses; ++press) {
        TimedWindow window(databaseFile, fileName);
        const bench::Clock::time_point start = bench::Clock::now();
        const maintenance::CycleResult result = maintenance::BackupCycle(window).run();
        const bench::Clock::time_point end = bench::Clock::now();
        if (result.ending != maintenance::CycleEnding::Rebuilt || !window.firstBackupLine || !window.completion) {
            std::fprintf(stderr, "bench_press_steps: the press did not rebuild: %s\n", qPrintable(result.message));
            return 1;
        }
        const double toBackup = milliseconds(start, *window.firstBackupLine);
        const double toBox = milliseconds(window.lastRestoreLine, *window.completion);
        const double toEnd = milliseconds(*window.completion, end);
        std::printf("  press %d: %.1f ms to the backup, %.1f ms from the restore to the box, %.1f ms from the box to "
                    "the press's end\n",
                    press, toBackup, toBox, toEnd);
        if (press > 0) {
            before.push_back(toBackup);
            after.push_back(toBox);
            ending.push_back(toEnd);
        }
    }
    bench::printFigure("steps.before_backup_ms", bench::median(before), "ms");
    bench::printFigure("steps.after_restore_ms", bench::median(after), "ms");
    bench::printFigure("steps.after_box_ms", bench::median(ending), "ms");
    bench::printFigure("steps.before_backup_max_ms", bench::maximum(before), "ms");
    bench::printFigure("steps.after_restore_max_ms", bench::maximum(after), "ms");
    return 0;
}
