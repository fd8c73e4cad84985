// The splash sequence in the main window's first show, under the program's own
// application object and error handler.

#include "app/Application.h"
#include "app/U_Backup_donne.h"
#include "splash/SplashScreen.h"

#include "PictureHelpers.h"
#include "support/ApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

using namespace app;
using namespace splash;

static void RemoveProgramResources()
{
    Q_CLEANUP_RESOURCE(resources);
}

namespace {

[[maybe_unused]] testing::Environment* const Environment =
    test_support::addApplicationEnvironment<Application>("splash_tests");

QWidget* SplashWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "SplashForm")
            return widget;
    return nullptr;
}

bool OnScreen(QWidget& window)
{
    return window.windowHandle() && window.windowHandle()->isVisible();
}

// Answers every error box with OK and keeps its text.
class ErrorBoxAnswerer {
public:
    ErrorBoxAnswerer()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible()) {
                    Texts.push_back(box->text());
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        FTimer.start(5);
    }

    QStringList Texts;

private:
    QTimer FTimer;
};

// Notes whether the main window was on screen when the splash was shown.
class SplashShowWatcher : public QObject {
public:
    explicit SplashShowWatcher(QWidget& window) : FWindow(window) { qApp->installEventFilter(this); }
    ~SplashShowWatcher() override { qApp->removeEventFilter(this); }

    int SplashShows = 0;
    bool WindowWasOnScreen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == "SplashForm") {
            ++SplashShows;
            WindowWasOnScreen |= OnScreen(FWindow);
        }
        return false;
    }

private:
    QWidget& FWindow;
};

TEST(SplashInMainWindow, ShowsTheEmbeddedPictureBeforeTheWindowAndKeepsTheSplashHidden)
{
    TFBackup_donne window;
    window.splashMilliseconds = 0;
    SplashShowWatcher watcher(window);
    window.show();

    EXPECT_EQ(watcher.SplashShows, 1);
    EXPECT_FALSE(watcher.WindowWasOnScreen);
    EXPECT_TRUE(OnScreen(window));

    QWidget* splash = SplashWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(676, 599));

    PngPicture picture;
    picture.loadFromResource("BACKUP");
    QImage expected;
    pngToPremultipliedBitmap(expected, picture);
    EXPECT_EQ(splash->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

TEST(SplashInMainWindow, AMissingPictureIsReportedAndTheWindowStillComesUp)
{
    TFBackup_donne window;
    window.splashMilliseconds = 0;
    RemoveProgramResources();
    ErrorBoxAnswerer answerer;
    window.show();
    InitProgramResources();

    EXPECT_EQ(answerer.Texts, QStringList{"Impossible de lire l'image :/BACKUP."});
    EXPECT_TRUE(OnScreen(window));
    EXPECT_EQ(SplashWindow(), nullptr);
}

}  // namespace
