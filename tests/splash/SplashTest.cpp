/*
 * Checks TSplash, the splash window showing a PngPicture, which the tests find as the top-level
 * widget named SplashForm. Each test first makes sure that one QApplication exists. The tests
 * cover that the splash keeps its own copy of the picture, shows it borderless and premultiplied
 * at the picture's size and at splashPosition, keeps the shown pixels after a later SetImage,
 * hides on Close and deletes the window when destroyed. runSplashSequence and the placement on one
 * or more screens are checked too.
 */
#include "splash/SplashScreen.h"
#include "splash/SplashSequence.h"

#include "PictureHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

using namespace splash;

namespace {

// Gives null while no splash window exists.
QWidget* SplashWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "SplashForm")
            return widget;
    return nullptr;
}

QImage Premultiplied(const PngPicture& picture)
{
    QImage bitmap;
    pngToPremultipliedBitmap(bitmap, picture);
    return bitmap;
}

// grab renders the widget; the conversion allows an exact comparison with
// pngToPremultipliedBitmap's output format.
QImage WindowContent(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class SplashTest : public testing::Test {
protected:
    // EnsureApplication builds its QApplication only once, so every test shares it.
    void SetUp() override { splash_test::EnsureApplication(); }
};

// The caller's picture is freed right after each hand-over, and SetImage(nullptr) leaves the
// picture empty.
TEST_F(SplashTest, KeepsItsOwnCopyOfTheCallersPicture)
{
    auto picture = std::make_unique<PngPicture>(splash_test::SamplePicture());
    TSplash splash(*picture);
    picture.reset();
    EXPECT_EQ(splash.Image(), splash_test::SamplePicture());

    auto other = std::make_unique<PngPicture>(splash_test::SamplePicture(20, 10, 3));
    splash.SetImage(other.get());
    other.reset();
    EXPECT_EQ(splash.Image(), splash_test::SamplePicture(20, 10, 3));

    splash.SetImage(nullptr);
    EXPECT_TRUE(splash.Image().isEmpty());
}

// The window already exists once a TSplash is built, but it stays hidden.
TEST_F(SplashTest, StartsEmptyAndHidden)
{
    TSplash splash;
    EXPECT_TRUE(splash.Image().isEmpty());
    QWidget* window = SplashWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SplashTest, ShowsThePremultipliedPictureBorderlessAtItsSize)
{
    const PngPicture picture = splash_test::SamplePicture(60, 45);
    TSplash splash(picture);
    splash.Show(false);

    QWidget* window = SplashWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->frameGeometry().size(), QSize(60, 45));
    EXPECT_EQ(window->pos(), splashPosition(QGuiApplication::primaryScreen()->virtualGeometry(), QSize(60, 45)));
    // The shown pixels must equal the premultiplied bitmap exactly.
    EXPECT_EQ(WindowContent(window), Premultiplied(picture));
}

TEST_F(SplashTest, StaysOnTopOnlyWhenAsked)
{
    TSplash splash(splash_test::SamplePicture());
    splash.Show(true);
    ASSERT_NE(SplashWindow(), nullptr);
    EXPECT_TRUE(SplashWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
}

// SetImage after Show changes Image() but neither the window's size nor its pixels.
TEST_F(SplashTest, WritingThePictureAfterShowLeavesTheWindowAlone)
{
    const PngPicture first = splash_test::SamplePicture(60, 45);
    TSplash splash(first);
    splash.Show(false);
    QWidget* window = SplashWindow();
    ASSERT_NE(window, nullptr);

    const PngPicture second = splash_test::SamplePicture(30, 20, 99);
    splash.SetImage(&second);
    window->repaint();
    EXPECT_EQ(window->size(), QSize(60, 45));
    EXPECT_EQ(WindowContent(window), Premultiplied(first));
    EXPECT_EQ(splash.Image(), second);
}

// Close hides the window but keeps it created; only destroying the TSplash deletes the widget,
// which clears the QPointer.
TEST_F(SplashTest, CloseHidesTheWindowAndDestructionFreesIt)
{
    auto splash = std::make_unique<TSplash>(splash_test::SamplePicture());
    splash->Show(false);
    QPointer<QWidget> window = SplashWindow();
    ASSERT_TRUE(window);

    splash->Close();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created));
    EXPECT_EQ(splash->Image(), splash_test::SamplePicture());

    splash.reset();
    EXPECT_FALSE(window);
}

TEST_F(SplashTest, ShowWithoutAPictureShowsNothing)
{
    TSplash splash;
    splash.Show(false);
    ASSERT_NE(SplashWindow(), nullptr);
    EXPECT_FALSE(SplashWindow()->isVisible());
}

// Called with 0, the sequence must build the splash from the embedded picture and leave it hidden,
// at the picture's size.
TEST_F(SplashTest, SequenceShowsTheEmbeddedPictureThenHidesItAndKeepsTheSplash)
{
    std::unique_ptr<TSplash> splash;
    runSplashSequence(splash, 0);

    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->Image().width(), 676);
    EXPECT_EQ(splash->Image().height(), 599);
    QWidget* window = SplashWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(676, 599));
}

struct PlacementCase {
    const char* Name;
    QRect Desktop;
    QSize Window;
    QPoint Expected;
};

// Names the case in gtest output instead of dumping its bytes.
void PrintTo(const PlacementCase& placement, std::ostream* out)
{
    *out << placement.Name;
}

class SplashPlacement : public testing::TestWithParam<PlacementCase> {};

// Each coordinate is the desktop's edge plus half the desktop minus half the window, each halved
// separately: 0 + 1024/2 - 599/2 = 512 - 299 = 213. A result before the desktop's left or top edge
// becomes that edge, so 320 - 338 gives 0.
TEST_P(SplashPlacement, CentresOnTheDesktopWithinItsLeftAndTopEdges)
{
    EXPECT_EQ(splashPosition(GetParam().Desktop, GetParam().Window), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, SplashPlacement,
    testing::Values(
        PlacementCase{"OneScreen", QRect(0, 0, 1280, 1024), QSize(676, 599), QPoint(302, 213)},
        // Two 1920 x 1080 screens side by side: centred across their common edge at x = 1920.
        PlacementCase{"TwoScreensSideBySide", QRect(0, 0, 3840, 1080), QSize(676, 599), QPoint(1582, 241)},
        PlacementCase{"SecondScreenLeftOfPrimary", QRect(-1280, 0, 2560, 1024), QSize(676, 599), QPoint(-338, 213)},
        PlacementCase{"OddSizesUseIntegerDivision", QRect(0, 0, 1281, 1023), QSize(677, 599), QPoint(302, 212)},
        PlacementCase{"PictureLargerThanDesktop", QRect(0, 0, 640, 480), QSize(676, 599), QPoint(0, 0)},
        PlacementCase{"LargerThanAnOffsetDesktop", QRect(-100, -50, 600, 400), QSize(800, 500), QPoint(-100, -50)},
        PlacementCase{"WiderOnly", QRect(0, 0, 600, 1024), QSize(676, 599), QPoint(0, 213)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.Name; });

}  // namespace
