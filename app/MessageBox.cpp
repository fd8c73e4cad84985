/*
 * Builds QMessageBox dialogs from a CycleMessage, mapping its icon and owner, and passes every box
 * through prepareMessageBox before it is shown. An owned box runs with exec over the active
 * window. A box without owner is shown non-modal, and a local QEventLoop waits for its finished
 * signal, so the caller still blocks.
 */
#include "MessageBox.h"

#include "X11Window.h"
#include "platform/SystemText.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

namespace app {

namespace {

using maintenance::CycleMessage;
using platform::text;

const char* const kYes = "Oui";
const char* const kNo = "Non";

QMessageBox::Icon iconOf(CycleMessage::Icon icon)
{
    switch (icon) {
    case CycleMessage::Icon::Error: return QMessageBox::Critical;
    case CycleMessage::Icon::Question: return QMessageBox::Question;
    case CycleMessage::Icon::Information: return QMessageBox::Information;
    }
    // Reached only for an icon value outside the three handled cases.
    return QMessageBox::NoIcon;
}

}  // namespace

void showMessageBox(const CycleMessage& message)
{
    const bool owned = message.owner == CycleMessage::Owner::ActiveWindow;
    QMessageBox box(iconOf(message.icon), message.caption, message.text, QMessageBox::Ok,
                    owned ? QApplication::activeWindow() : nullptr);
    // Modality first: changing it resets the window flags of a message box.
    box.setWindowModality(owned ? Qt::ApplicationModal : Qt::NonModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, message.topmost);
    prepareMessageBox(box);
    if (owned) {
        box.exec();
        return;
    }
    // The local loop blocks the caller until the box is finished, yet no window is disabled
    // meanwhile.
    QEventLoop wait;
    QObject::connect(&box, &QMessageBox::finished, &wait, &QEventLoop::quit);
    box.show();
    wait.exec();
}

bool askMessageBox(const CycleMessage& question)
{
    QMessageBox box(iconOf(question.icon), question.caption, question.text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.button(QMessageBox::Yes)->setText(text(kYes));
    box.button(QMessageBox::No)->setText(text(kNo));
    // Non is the default, so pressing Enter does not answer yes.
    box.setDefaultButton(QMessageBox::No);
    prepareMessageBox(box);
    return box.exec() == QMessageBox::Yes;
}

void prepareMessageBox(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    // winId makes the box's native window exist, so its empty caption can be set before it is
    // shown.
    if (box.windowTitle().isEmpty())
        showEmptyX11Caption(box.winId());
}

}  // namespace app
