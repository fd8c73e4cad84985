// The main window and the message boxes as the window manager sees them, on a
// real X server with a window manager: where the frame stands and what the title
// bars show.

#include "app/Application.h"
#include "app/MessageBox.h"
#include "app/U_Backup_donne.h"

#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"
#include "support/WindowTestSupport.h"
#include "support/WorkingDirectory.h"
#include "support/XProbe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace app;

namespace {

using maintenance::CycleMessage;

// The program's own kind of application object, made before the first test: the
// platform's name is known only once it exists.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<Application>("window_manager_tests");

// These tests exist for what only a real window shows: without an X server they fail.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"))
            << "needs an X server with a window manager (QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(probe.connected());
    }

    XProbe probe;
    test_support::TempFolder root;
    test_support::WorkingDirectory inRoot{root.path()};
};

// The bounding rectangle of all screens.
QRectF desktop()
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop;
}

TEST_F(WindowManagerTest, TheMainWindowsFrameIsCentredOnTheScreens)
{
    TFBackup_donne window;
    showAndActivate(window);

    const QRect frame = probe.frameOf(window.winId());
    EXPECT_GT(frame.height(), window.height()) << "no title bar: does a window manager run?";
    const QPointF offset = QRectF(frame).center() - desktop().center();
    EXPECT_LE(std::abs(offset.x()), 1.0) << "frame " << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(offset.y()), 1.0) << "frame " << frame.x() << "," << frame.y();
}

// The completion box has an empty caption, which the toolkit alone would replace
// with the application's name.
TEST_F(WindowManagerTest, TheTitleBarOfAMessageBoxShowsItsCaptionEvenAnEmptyOne)
{
    TFBackup_donne window;
    showAndActivate(window);
    for (const QString& caption : {QString(), QStringLiteral("Erreur"), QStringLiteral("window_manager_tests")}) {
        SCOPED_TRACE(caption.toStdString());
        MessageBoxAnswerer answerer;
        std::optional<QString> name;
        std::optional<QString> oldName;
        std::optional<QString> shown;
        answerer.whileOpen = [&](QMessageBox& box) {
            const unsigned long id = box.winId();
            // The window manager names what it shows once it has taken the box.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return (shown = probe.textProperty(id, "_NET_WM_VISIBLE_NAME")).has_value(); }));
            name = probe.textProperty(id, "_NET_WM_NAME");
            oldName = probe.textProperty(id, "WM_NAME");
        };

        showMessageBox({QStringLiteral("backup et restore terminier ............"), caption,
                        CycleMessage::Icon::Question, CycleMessage::Owner::ActiveWindow, false});

        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(name.value_or("(none)").toStdString(), caption.toStdString());
        EXPECT_EQ(oldName.value_or("(none)").toStdString(), caption.toStdString());
        EXPECT_EQ(shown.value_or("(none)").toStdString(), caption.toStdString()) << "as the window manager shows it";
    }
}

}  // namespace
