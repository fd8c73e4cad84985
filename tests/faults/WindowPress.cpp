/*
 * Drives the backup window the way a user would. The constructor finds both logs and the button by
 * object name and routes each line added to a log to the hooks, along with a count for the current
 * press. showAndSelect shows the window and clicks an entry. press resets the counts and clicks
 * the button. Once the click returns, it gathers the boxes recorded since that press, both logs
 * and the button's state.
 */
#include "WindowPress.h"

#include "app/ShellList.h"
#include "app/U_Backup_donne.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

using namespace app;

namespace faults {
namespace {

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical: return QStringLiteral("erreur");
    case QMessageBox::Question: return QStringLiteral("question");
    // Every other icon, including information, warning and none, is summarised as "autre".
    default: return QStringLiteral("autre");
    }
}

}  // namespace

bool PressOutcome::completionShown() const
{
    return std::any_of(boxes.begin(), boxes.end(), [](const RecordedBox& box) { return box.text == kCompletion; });
}

bool PressOutcome::errorShown() const
{
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const RecordedBox& box) { return box.icon == QMessageBox::Critical; });
}

QString PressOutcome::boxSummary() const
{
    QStringList shown;
    for (const RecordedBox& box : boxes)
        shown << iconName(box.icon) + " \"" + QString(box.text).replace("\r\n", " / ").replace('\n', " / ") + "\"";
    // For example, a question followed by an error gives: question "X" then erreur "Y".
    return shown.isEmpty() ? QStringLiteral("no box") : shown.join(" then ");
}

WindowPress::WindowPress() : window_(std::make_unique<TFBackup_donne>())
{
    backupLog_ = window_->findChild<LogMemo*>("cxMemo1");
    restoreLog_ = window_->findChild<LogMemo*>("cxMemo2");
    button_ = window_->findChild<QAbstractButton*>("cxButton28");
    // The count is incremented before the hook runs, so the first line of a press gets 1. For the
    // empty line that ends the backup, onBackupLine runs before betweenPhases.
    QObject::connect(backupLog_, &LogMemo::lineAppended, [this](const QString& line) {
        onBackupLine(line, ++backupCount_);
        if (line.isEmpty())
            betweenPhases();
    });
    QObject::connect(restoreLog_, &LogMemo::lineAppended,
                     [this](const QString& line) { onRestoreLine(line, ++restoreCount_); });
}

WindowPress::~WindowPress() = default;

void WindowPress::useServer(const QString& serverName)
{
    window_->serverName = serverName;
}

bool WindowPress::showAndSelect(const QString& fileName)
{
    showAndActivate(*window_);
    return clickEntry(*window_->findChild<TShellList*>("ElShellList1"), fileName);
}

PressOutcome WindowPress::press()
{
    // The answerer keeps boxes from earlier presses; with 2 already recorded, this outcome starts
    // at index 2.
    const std::size_t boxesBefore = answerer_.boxes.size();
    backupCount_ = 0;
    restoreCount_ = 0;
    QTest::mouseClick(button_, Qt::LeftButton);

    PressOutcome outcome;
    outcome.boxes.assign(answerer_.boxes.begin() + qsizetype(boxesBefore), answerer_.boxes.end());
    outcome.backupLog = backupLog_->lines();
    outcome.restoreLog = restoreLog_->lines();
    outcome.buttonEnabled = button_->isEnabled();
    return outcome;
}

}  // namespace faults
