#pragma once

#include "OneInstance.h"
#include "maintenance/BackupCycle.h"
#include "maintenance/CycleWindow.h"
#include "maintenance/ServiceComponent.h"

#include <QWidget>

#include <memory>

// The form class the window description generates (uic) is declared outside any
// namespace of ours.
namespace Ui {
class TFBackup_donne;
}
namespace splash {
class TSplash;
}

namespace app {

class LineHandOver;

// The main window: the list of the database files of the data folder, the
// action button that runs the backup-and-restore cycle on the selected one, and
// the two logs of that cycle.
class TFBackup_donne : public QWidget, private maintenance::CycleWindow {
    Q_OBJECT
public:
    // oneInstance: the process's single-instance detection; none leaves the
    // window without the guard.
    explicit TFBackup_donne(TOneInstanceDetection* oneInstance = nullptr, QWidget* parent = nullptr);
    ~TFBackup_donne() override;

    // How long the splash stays on screen when the window is first shown.
    int splashMilliseconds = 2000;
    // The host whose service manager the cycle talks to.
    QString serverName = maintenance::BackupCycle::kLocalServer;
    static constexpr int kBackupLog = 0;
    static constexpr int kRestoreLog = 1;
    // Runs on the thread of the server work right after each line has been handed
    // to its log: for the tests and benchmarks that watch the window while the
    // server works.
    std::function<void(int log, const QString& line)> afterLineHandedOver;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void cxButton28Click();
    void press();
    void placeAtDesktopCentre();
    void paintWaitingLines();

    QString focusedDisplayName() const override;
    QString selectedText() const override;
    void focusList() override;
    void setButtonEnabled(bool enabled) override;
    void appendBackupLine(const QString& line) override;
    void appendRestoreLine(const QString& line) override;
    void processMessages() override;
    void runServerWork(const std::function<void()>& work) override;
    void showMessage(const maintenance::CycleMessage& message) override;
    bool ask(const maintenance::CycleMessage& question) override;
    maintenance::BackupService& backupService() override;
    maintenance::RestoreService& restoreService() override;

    std::unique_ptr<Ui::TFBackup_donne> ui;  // the controls of the window description
    maintenance::BackupService IBBackupService1;
    maintenance::RestoreService IBRestoreService1;
    TLMDOneInstance* LMDOneInstance1 = nullptr;  // owned by the window
    LineHandOver* lines_ = nullptr;              // owned by the window
    std::unique_ptr<splash::TSplash> splash;     // created at the first show, kept for the life of the window
    bool placed_ = false;
    int pressesRunning_ = 0;
    bool closeRequested_ = false;
};

}  // namespace app
