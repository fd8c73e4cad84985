#include "MessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

void showMessageBox(const maintenance::CycleMessage& message)
{
    using maintenance::CycleMessage;
    const bool owned = message.owner == CycleMessage::Owner::ActiveWindow;
    const QMessageBox::Icon icon =
        message.icon == CycleMessage::Icon::Error ? QMessageBox::Critical : QMessageBox::Question;

    QMessageBox box(icon, message.caption, message.text, QMessageBox::Ok,
                    owned ? QApplication::activeWindow() : nullptr);
    // Modality first: changing it resets the window flags of a message box.
    box.setWindowModality(owned ? Qt::ApplicationModal : Qt::NonModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, message.topmost);
    if (owned) {
        box.exec();
        return;
    }
    QEventLoop wait;
    QObject::connect(&box, &QMessageBox::finished, &wait, &QEventLoop::quit);
    box.show();
    wait.exec();
}
