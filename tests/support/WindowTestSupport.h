#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace app {
class TShellList;
class TFBackup_donne;
}  // namespace app

// The helpers below need the program's own kind of application object (so that
// errors leaving event handlers reach its error box): each test program that uses
// them registers it once, with test_support::addApplicationEnvironment<Application>.

// What a message box looked like while it was open.
struct RecordedBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPointer<QWidget> owner;
    bool modal = false;
    bool topmost = false;
    bool otherWindowsBlocked = false;  // an application-modal widget was active
    Qt::TextFormat textFormat = Qt::AutoText;
};

// Watches for message boxes, records each one and closes it with its OK button,
// or a question with the answer of `answers` (Non once they run out), so that
// code which waits for the user runs on.
class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer();

    std::vector<RecordedBox> boxes;
    std::vector<QMessageBox::StandardButton> answers;
    // Runs while a box is open, just before it is answered.
    std::function<void(QMessageBox&)> whileOpen = [](QMessageBox&) {};

private:
    void answerOpenBoxes();
    QMessageBox::StandardButton answerTo(const QMessageBox& box);
    QTimer timer_;
};

// Shows the window (no splash) and waits until it is the active window.
void showAndActivate(app::TFBackup_donne& window);

// Clicks the list's entry of that file name; false when it is not listed.
bool clickEntry(app::TShellList& list, const QString& fileName);
