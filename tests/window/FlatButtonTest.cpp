/*
 * Draws a FlatButton with the form's settings over a parent whose window colour is known, then
 * samples pixels of the grab to check its painting at rest, under the pointer, pressed and
 * disabled. A last test clicks the button and checks that focus stays in a line edit. The button
 * is a child of the parent, so the parent deletes it.
 */
#include "app/FlatButton.h"

#include "support/WindowTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace app;

namespace {

const QColor kWindow("#E6E6E6");
const QColor kHot("#E1FFE1");
const QColor kCaption("#0080C0");

class FlatButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(200, 60);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kWindow);
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        // The button is 151x34, so (150, 33) is its bottom-right pixel.
        button->setGeometry(10, 10, 151, 34);
        button->setText("Backup ");
        button->setIcon(QIcon(":/button.png"));
        button->setIconSize(QSize(32, 32));
        button->setCaptionColor(kCaption);
        button->setHotColor(kHot);
        button->setStyleSheet("font: bold 16px \"Tahoma\";");
    }

    // The button as drawn over its parent, in the button's coordinates.
    QImage drawn() { return parent.grab(button->geometry()).toImage(); }

    // Counts the pixels of the image for which test is true.
    int count(const QImage& image, const std::function<bool(QColor)>& test)
    {
        int found = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                found += test(image.pixelColor(x, y)) ? 1 : 0;
        return found;
    }

    // Pixels of the image's green arrow; the caption has none.
    int greenPixels(const QImage& image)
    {
        // Green must exceed red and blue by more than 60. The caption colour #0080C0 fails because
        // 128 - 192 = -64, #E1FFE1 fails because 255 - 225 = 30, and the grey window colour fails
        // too.
        return count(image, [](QColor c) { return c.green() - c.red() > 60 && c.green() - c.blue() > 60; });
    }
    int captionPixels(const QImage& image)
    {
        return count(image, [](QColor c) { return c == kCaption; });
    }

    QWidget parent;
    FlatButton* button = new FlatButton(&parent);
};

// At rest no background is drawn: the corner and an inner pixel both show the parent's colour.
TEST_F(FlatButtonTest, AtRestTheWindowShowsThrough)
{
    const QImage image = drawn();
    EXPECT_EQ(image.pixelColor(0, 0), kWindow);
    EXPECT_EQ(image.pixelColor(3, 3), kWindow);
    EXPECT_EQ(image.pixelColor(150, 33), kWindow);
    EXPECT_GT(captionPixels(image), 0);
    EXPECT_GT(greenPixels(image), 0);
}

TEST_F(FlatButtonTest, UnderThePointerAndPressedItDrawsAFrameOnItsBackground)
{
    // Setting WA_UnderMouse makes the button behave as if hovered without moving the real pointer.
    button->setAttribute(Qt::WA_UnderMouse, true);
    QImage image = drawn();
    EXPECT_EQ(image.pixelColor(3, 3), kHot);
    // The corner pixel belongs to a frame, which is neither the hot colour nor the window colour.
    EXPECT_NE(image.pixelColor(0, 0), kHot);
    EXPECT_NE(image.pixelColor(0, 0), kWindow);
    EXPECT_GT(captionPixels(image), 0);

    button->setAttribute(Qt::WA_UnderMouse, false);
    button->setDown(true);
    image = drawn();
    EXPECT_EQ(image.pixelColor(3, 3), kHot);
    EXPECT_NE(image.pixelColor(0, 0), kWindow);
}

TEST_F(FlatButtonTest, DisabledItKeepsItsCaptionColourAndGreysItsImage)
{
    // Even when disabled and under the pointer, the button gets no hot background.
    button->setEnabled(false);
    button->setAttribute(Qt::WA_UnderMouse, true);
    const QImage image = drawn();
    EXPECT_EQ(image.pixelColor(0, 0), kWindow);
    EXPECT_EQ(image.pixelColor(3, 3), kWindow);
    EXPECT_GT(captionPixels(image), 0);
    EXPECT_EQ(greenPixels(image), 0);
}

TEST_F(FlatButtonTest, AClickLeavesTheFocusWhereItWas)
{
    auto* edit = new QLineEdit(&parent);
    edit->setGeometry(170, 10, 25, 20);
    // The parent must be shown and active before the line edit can hold focus.
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    edit->setFocus();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });

    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(clicks, 1);
    // The click reached the button once, yet focus stayed in the line edit.
    EXPECT_TRUE(edit->hasFocus());
}

}  // namespace
