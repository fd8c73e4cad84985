/*
 * Builds the main window TFBackup_donne and checks it against its form. The tests cover the
 * control geometry and classes, fonts and colours, fixed size and title bar buttons, icons, tab
 * order, the first placement of the frame, the listing of the data folder and the quit request on
 * close. Tests that show the window first move into an empty TempFolder with WorkingDirectory, so
 * the list reads a known folder. The application environment gives errors their own application
 * object and the title window_tests.
 */
#include "app/LogMemo.h"
#include "app/ShellList.h"
#include "app/U_Backup_donne.h"

#include "app/Application.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"
#include "support/WindowTestSupport.h"
#include "support/WorkingDirectory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using test_support::TempFolder;
using test_support::touch;
using test_support::WorkingDirectory;
using testing::AnyOf;
using testing::Eq;
using namespace app;

namespace {

// The program's own kind of application object, for every test of this program:
// errors leaving event handlers reach its error box.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<Application>("window_tests");

// Looks a child up by object name and records a failure when none is found. It still returns null,
// so callers follow it with ASSERT_TRUE before using the result.
template <typename T = QWidget>
T* child(const QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(MainWindow, ControlsSitWhereTheFormPutsThem)
{
    TFBackup_donne window;
    const QWidget* client = child(window, "clientArea");
    ASSERT_TRUE(client);
    // The client area leaves 2 pixels on every side of the 442x436 window: 2 + 438 + 2 = 442 and 2
    // + 432 + 2 = 436.
    EXPECT_EQ(client->geometry(), QRect(2, 2, 438, 432));

    const struct {
        const char* name;
        const char* className;
        QRect geometry;
    } controls[] = {
        {"Label2", "QLabel", {8, -3, 96, 19}},
        {"Label1", "QLabel", {17, 153, 45, 17}},
        {"Label3", "QLabel", {384, 155, 46, 17}},
        {"Label5", "QLabel", {0, 402, 438, 30}},
        {"cxImage1", "QLabel", {313, 16, 100, 111}},
        {"cxButton28", "app::FlatButton", {112, 136, 151, 34}},
        {"cxMemo1", "app::LogMemo", {8, 176, 209, 217}},
        {"cxMemo2", "app::LogMemo", {223, 176, 209, 217}},
        {"ElShellList1", "app::TShellList", {8, 16, 281, 114}},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        const QWidget* widget = child(window, control.name);
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->parentWidget(), client);
        // className gives the qualified class name, which is why the namespace appears in the
        // expected names.
        EXPECT_STREQ(widget->metaObject()->className(), control.className);
        EXPECT_EQ(widget->geometry(), control.geometry);
    }
}

// standIn is the family accepted when the form's font is not installed. QFontInfo reports the
// family that was actually matched.
TEST(MainWindow, TextsFontsAndColours)
{
    TFBackup_donne window;
    window.ensurePolished();
    const struct {
        const char* name;
        QString text;
        QString family;
        QString standIn;
        int pixelSize;
        bool bold;
    } controls[] = {
        {"Label2", "Nom Dossieer", "Times New Roman", "Liberation Serif", 16, true},
        {"Label1", "Backup", "Times New Roman", "Liberation Serif", 15, false},
        {"Label3", "Restore", "Times New Roman", "Liberation Serif", 15, false},
        {"cxButton28", "Backup ", "Tahoma", "Tahoma", 16, true},
        {"ElShellList1", "", "Tahoma", "Tahoma", 16, false},
        {"cxMemo1", "", "MS Sans Serif", "MS Sans Serif", 9, false},
        {"cxMemo2", "", "MS Sans Serif", "MS Sans Serif", 9, false},
        {"Label5", "", "Calibri", "Carlito", 13, false},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = child(window, control.name);
        ASSERT_TRUE(widget);
        widget->ensurePolished();
        EXPECT_EQ(widget->font().pixelSize(), control.pixelSize);
        EXPECT_EQ(widget->font().bold(), control.bold);
        EXPECT_THAT(QFontInfo(widget->font()).family(), AnyOf(Eq(control.family), Eq(control.standIn)));
        // Labels are checked only when a text is expected, while buttons are always checked, so an
        // empty caption is checked too.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !control.text.isEmpty()) {
            EXPECT_EQ(label->text(), control.text);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), control.text);
        }
    }

    const auto colour = [&](const char* name) { return child(window, name)->palette().color(QPalette::WindowText); };
    EXPECT_EQ(colour("Label2"), QColor("#008000"));
    EXPECT_EQ(colour("Label1"), QColor("#000080"));
    EXPECT_EQ(colour("Label3"), QColor("#000080"));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#E6E6E6"));

    const auto* footer = child<QLabel>(window, "Label5");
    EXPECT_EQ(footer->text().split('\n').size(), 2);
    EXPECT_EQ(footer->alignment(), Qt::AlignCenter);
    // None of the labels fills its background, so the window colour shows behind each of them.
    for (const char* name : {"Label1", "Label2", "Label3", "Label5"})
        EXPECT_FALSE(child(window, name)->autoFillBackground()) << name;
}

TEST(MainWindow, FixedSizeCaptionAndTitleBarButtons)
{
    TFBackup_donne window;
    EXPECT_EQ(window.windowTitle(), "Backup et Restore  base de données");
    // The size is fixed because the minimum and maximum sizes are equal.
    EXPECT_EQ(window.minimumSize(), QSize(442, 436));
    EXPECT_EQ(window.maximumSize(), QSize(442, 436));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window.testAttribute(Qt::WA_SetWindowIcon));  // it shows the application's icon

    // availableSizes has no set order, so the sizes are sorted by width before the six are
    // compared.
    QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    EXPECT_TRUE(QApplication::windowIcon().pixmap(256).toImage().hasAlphaChannel());
}

TEST(MainWindow, ButtonLogoAndLogs)
{
    TFBackup_donne window;
    auto* button = child<QAbstractButton>(window, "cxButton28");
    // NoFocus here matches FlatButtonTest's finding that a click leaves the focus where it was.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
    const QImage image = button->icon().pixmap(32).toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(button->property("captionColor").value<QColor>(), QColor("#0080C0"));
    EXPECT_EQ(button->property("hotColor").value<QColor>(), QColor("#E1FFE1"));

    const auto* logo = child<QLabel>(window, "cxImage1");
    // The logo pixmap has the same 100x111 size as the label that holds it.
    EXPECT_EQ(logo->pixmap().size(), QSize(100, 111));
    EXPECT_TRUE(logo->pixmap().hasAlphaChannel());
    EXPECT_EQ(logo->focusPolicy(), Qt::NoFocus);

    for (const char* name : {"cxMemo1", "cxMemo2"}) {
        SCOPED_TRACE(name);
        const auto* log = child<LogMemo>(window, name);
        EXPECT_TRUE(log->lines().isEmpty());
        EXPECT_EQ(log->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(log->cursor().shape(), Qt::IBeamCursor);
    }

    const auto* list = child<TShellList>(window, "ElShellList1");
    EXPECT_EQ(list->fileFilters(), "*.QDX");
    EXPECT_EQ(list->cursor().shape(), Qt::PointingHandCursor);
}

TEST(MainWindow, TabGoesFromLogToLogToListAndSkipsTheButton)
{
    TempFolder root;
    WorkingDirectory inRoot(root.path());
    TFBackup_donne window;
    showAndActivate(window);
    // Focus starts in the first log once the window is shown.
    EXPECT_EQ(QApplication::focusWidget(), child(window, "cxMemo1"));

    QStringList order;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    // Three tabs go from cxMemo1 to cxMemo2, then to the list, and back to cxMemo1. The NoFocus
    // button and the labels are never reached.
    EXPECT_EQ(order, (QStringList{"cxMemo2", "ElShellList1", "cxMemo1"}));
}

// The offscreen platform knows its frame before showing, as a window manager that
// answers _NET_REQUEST_FRAME_EXTENTS does (see tests/live_window).
TEST(MainWindow, ItsFrameIsCentredOnAllScreensWhenFirstShown)
{
    TempFolder root;
    WorkingDirectory inRoot(root.path());
    TFBackup_donne window;
    showAndActivate(window);

    // The desktop is the union of every screen's geometry.
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    const QSize outer = window.frameGeometry().size();
    // The frame must differ from the client size, or the test would not show that the frame was
    // taken into account.
    ASSERT_NE(outer, window.size());
    // The frame is centred with integer halves and clamped to the desktop's top-left. For a
    // 1920x1080 desktop at (0, 0) and a 444x466 frame: x = 960 - 222 = 738 and y = 540 - 233 =
    // 307.
    const QPoint expected(qMax(desktop.left(), desktop.left() + desktop.width() / 2 - outer.width() / 2),
                          qMax(desktop.top(), desktop.top() + desktop.height() / 2 - outer.height() / 2));
    EXPECT_EQ(window.frameGeometry().topLeft(), expected);
}

TEST(MainWindow, ShowsTheDataFolderBelowTheCurrentDirectoryWhateverItsCase)
{
    TempFolder root;
    const QString data = root.subFolder("data");
    // The extension matches in any case, so a.QDX and b.qdx are listed. f.txt and d.QDX.old are
    // not.
    for (const char* name : {"a.QDX", "b.qdx", "f.txt", "d.QDX.old"})
        touch(data + "/" + name);
    WorkingDirectory inRoot(root.path());
    TFBackup_donne window;
    showAndActivate(window);

    const auto* list = child<TShellList>(window, "ElShellList1");
    EXPECT_EQ(list->customFolder(), data);
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->entry(row).fileName;
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.QDX", "b.qdx"}));
    // Nothing is focused in the list after showing, so the focused name is empty.
    EXPECT_EQ(list->FocusedDisplayName(), QString());
}

TEST(MainWindow, WithoutDataFolderTheListIsEmptyAndNothingIsShown)
{
    TempFolder root;
    WorkingDirectory inRoot(root.path());
    MessageBoxAnswerer answerer;
    TFBackup_donne window;
    showAndActivate(window);
    // The short wait lets queued events run, so a box shown a little later would still be
    // recorded.
    QTest::qWait(20);

    EXPECT_EQ(child<TShellList>(window, "ElShellList1")->count(), 0);
    EXPECT_TRUE(answerer.boxes.empty());
}

// Records the quit requests that reach the application and keeps them from it.
class QuitRecorder : public QObject {
public:
    int requests = 0;
    // Only Quit events sent to the application are counted and swallowed, so the test program
    // itself does not quit.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            ++requests;
            return true;
        }
        return false;
    }
};

TEST(MainWindow, ClosingPostsAQuitRequest)
{
    TempFolder root;
    WorkingDirectory inRoot(root.path());
    TFBackup_donne window;
    showAndActivate(window);
    QuitRecorder recorder;
    qApp->installEventFilter(&recorder);

    window.close();
    // Nothing has arrived yet right after close, which shows that the request is posted rather
    // than sent.
    EXPECT_EQ(recorder.requests, 0);  // posted, not sent
    // Delivers only the posted Quit events of the application. The filter is removed before the
    // check so that it does not outlive the test.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::Quit);
    qApp->removeEventFilter(&recorder);
    EXPECT_EQ(recorder.requests, 1);
}

}  // namespace
