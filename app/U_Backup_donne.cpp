#include "U_Backup_donne.h"

#include "ui_U_Backup_donne.h"

#include "Application.h"
#include "FontStandIns.h"
#include "LineHandOver.h"
#include "LogMemo.h"
#include "MessageBox.h"
#include "X11Window.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/CurrentDirectory.h"
#include "splash/SplashSequence.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <optional>
#include <thread>
#include <utility>

// Qt's resource initialiser is declared at global scope, so it is called from there.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace app {

namespace {

// The frame of the system the window was designed for (an outer size of 458 x 475
// around the client area), for when nothing tells the real frame before showing.
constexpr QMargins kDesignedFrame(8, 31, 8, 8);
// How long the window manager may take to tell the frame it will put around the window.
constexpr int kFrameAnswerWaitMs = 200;

// The frame around the window once shown, as far as it is known before showing.
QMargins frameBeforeShowing(QWidget& window)
{
    if (const std::optional<QMargins> frame = x11FrameBeforeShowing(window.winId(), kFrameAnswerWaitMs))
        return *frame;
    const QMargins known = window.windowHandle()->frameMargins();
    return known.isNull() ? kDesignedFrame : known;
}

}  // namespace

TFBackup_donne::TFBackup_donne(TOneInstanceDetection* oneInstance, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TFBackup_donne>())
{
    initResources();
    installFontStandIns();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    connect(ui->cxButton28, &QAbstractButton::clicked, this, &TFBackup_donne::press);
    LMDOneInstance1 = new TLMDOneInstance(this, oneInstance);
    lines_ = new LineHandOver(
        [this](int log, const QString& line) { (log == kBackupLog ? ui->cxMemo1 : ui->cxMemo2)->appendLine(line); },
        [this] { paintWaitingLines(); }, LogMemo::kDefaultPaintIntervalMs, this);
}

TFBackup_donne::~TFBackup_donne() = default;

void TFBackup_donne::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!placed_) {
        placed_ = true;
        placeAtDesktopCentre();
    }
    Application::runHandler([this] { FormShow(); });
}

// One press of the button. While it runs, the list deletes nothing and a close
// request waits for its end, so that the user sees how the cycle ended; the button
// comes back after a failed press too, since a leftover of any failure is found and
// handled at the next press.
void TFBackup_donne::press()
{
    ++pressesRunning_;
    ui->ElShellList1->setDeleteEnabled(false);
    Application::runHandler([this] { cxButton28Click(); });
    if (--pressesRunning_ > 0)
        return;
    ui->ElShellList1->setDeleteEnabled(true);
    ui->cxButton28->setEnabled(true);
    if (std::exchange(closeRequested_, false))
        close();
}

void TFBackup_donne::closeEvent(QCloseEvent* event)
{
    if (pressesRunning_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    Application::runHandler([this] { FormClose(); });
    event->accept();
}

void TFBackup_donne::FormShow()
{
    ui->ElShellList1->setCustomFolder(platform::dataFolder(platform::currentDirectory()));
    splash::runSplashSequence(splash, splashMilliseconds);
}

void TFBackup_donne::FormClose()
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

void TFBackup_donne::cxButton28Click()
{
    const maintenance::CycleResult result = maintenance::BackupCycle(*this, serverName).run();
    if (result.error)
        std::rethrow_exception(result.error);
}

// Centres the window's frame on the bounding rectangle of all screens, keeping its
// left and top edges on that rectangle. Placed before it is shown, the window
// appears where it stays.
void TFBackup_donne::placeAtDesktopCentre()
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    const QMargins frame = frameBeforeShowing(*this);
    const QSize outer = size().grownBy(frame);
    const QPoint frameTopLeft(qMax(desktop.left(), desktop.left() + desktop.width() / 2 - outer.width() / 2),
                              qMax(desktop.top(), desktop.top() + desktop.height() / 2 - outer.height() / 2));
    // The client area's place: the frame's is not known to the toolkit yet.
    setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size()));
}

QString TFBackup_donne::focusedDisplayName() const
{
    return ui->ElShellList1->FocusedDisplayName();
}

QString TFBackup_donne::selectedText() const
{
    const ShellListEntry* selected = ui->ElShellList1->Selected();
    return selected ? selected->Text() : QString();
}

void TFBackup_donne::focusList()
{
    ui->ElShellList1->setFocus();
}

void TFBackup_donne::setButtonEnabled(bool enabled)
{
    ui->cxButton28->setEnabled(enabled);
}

// The server's lines come from the thread of the server work and are appended on
// the window's thread, which takes each as soon as it is free: while it waits for
// the work, at once.
void TFBackup_donne::appendBackupLine(const QString& line)
{
    lines_->handOver(kBackupLog, line);
    if (afterLineHandedOver)
        afterLineHandedOver(kBackupLog, line);
}

void TFBackup_donne::appendRestoreLine(const QString& line)
{
    lines_->handOver(kRestoreLog, line);
    if (afterLineHandedOver)
        afterLineHandedOver(kRestoreLog, line);
}

void TFBackup_donne::paintWaitingLines()
{
    ui->cxMemo1->paintWaitingLines();
    ui->cxMemo2->paintWaitingLines();
}

// Every waiting event, user input included, as between the phases of a cycle, and
// the logs' last lines painted; the server work waits until the window's thread
// has done so.
void TFBackup_donne::processMessages()
{
    const auto handleWaitingEvents = [this] {
        lines_->deliverWaiting();
        QCoreApplication::processEvents();
        paintWaitingLines();
    };
    if (QThread::currentThread() == thread())
        handleWaitingEvents();
    else
        QMetaObject::invokeMethod(this, handleWaitingEvents, Qt::BlockingQueuedConnection);
}

// The work runs on a thread of its own while this thread runs an event loop that
// leaves user input waiting (it acts at the next processMessages or after the work,
// as it did when the work ran here) but paints, answers the window manager and
// serves later copies of the program.
void TFBackup_donne::runServerWork(const std::function<void()>& work)
{
    std::exception_ptr error;
    QEventLoop alive;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&alive, &QEventLoop::quit, Qt::QueuedConnection);
    });
    alive.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    lines_->deliverWaiting();
    paintWaitingLines();
    if (error)
        std::rethrow_exception(error);
}

void TFBackup_donne::showMessage(const maintenance::CycleMessage& message)
{
    showMessageBox(message);
}

bool TFBackup_donne::ask(const maintenance::CycleMessage& question)
{
    return askMessageBox(question);
}

maintenance::BackupService& TFBackup_donne::backupService()
{
    return IBBackupService1;
}

maintenance::RestoreService& TFBackup_donne::restoreService()
{
    return IBRestoreService1;
}

}  // namespace app
