/*
 * A single-shot 5 ms timer, restarted at each firing, polls the top-level widgets for visible
 * message boxes. Each box is recorded once, thanks to a "recorded" property. whileOpen then runs
 * on it, and a button chosen by answerTo is clicked. Clicking the button ends the box's own event
 * loop, so the code that opened it carries on. Two window helpers show the main window without a
 * splash and click a list entry by file name.
 */
#include "WindowTestSupport.h"

#include "app/ShellList.h"
#include "app/U_Backup_donne.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace app;

MessageBoxAnswerer::MessageBoxAnswerer()
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::answerOpenBoxes);
    timer_.start(5);
}

void MessageBoxAnswerer::answerOpenBoxes()
{
    // Armed again first, so that boxes opened from whileOpen get answered too.
    timer_.start(5);
    // The boxes are gathered first and held as QPointers, because whileOpen or a click can close
    // and delete a box while the loop runs.
    QList<QPointer<QMessageBox>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && !box->property("recorded").toBool())
            open << box;
    }
    for (const QPointer<QMessageBox>& box : open) {
        if (!box)
            continue;
        box->setProperty("recorded", true);
        boxes.push_back({box->text(), box->windowTitle(), box->icon(), box->parentWidget(), box->isModal(),
                         box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                         QApplication::activeModalWidget() != nullptr, box->textFormat()});
        whileOpen(*box);
        // whileOpen may already have closed or deleted the box.
        if (box && box->isVisible())
            box->button(answerTo(*box))->click();
    }
}

QMessageBox::StandardButton MessageBoxAnswerer::answerTo(const QMessageBox& box)
{
    // Any box with an OK button gets OK. Otherwise answers are used up in order, then No: with
    // answers {Yes}, the first question gets Yes and the second No.
    if (box.button(QMessageBox::Ok))
        return QMessageBox::Ok;
    if (answers.empty())
        return QMessageBox::No;
    const QMessageBox::StandardButton answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

void showAndActivate(app::TFBackup_donne& window)
{
    window.splashMilliseconds = 0;
    window.show();
    window.activateWindow();
    // A window that never becomes active fails the test without stopping it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

bool clickEntry(app::TShellList& list, const QString& fileName)
{
    // Clicks the centre of the first row whose file name matches, in viewport coordinates.
    for (int row = 0; row < list.count(); ++row) {
        if (list.entry(row).fileName == fileName) {
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(row).center());
            return true;
        }
    }
    return false;
}
