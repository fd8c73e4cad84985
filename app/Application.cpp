/*
 * Starts the toolkit application with the program's resources and a window icon. Any exception
 * that escapes event dispatch, or a handler run through runHandler, becomes an error box. Both
 * catchers only store the exception inside the catch block and show the box once that block has
 * ended.
 */
#include "Application.h"

#include "MessageBox.h"
#include "maintenance/ErrorMessage.h"
#include "platform/ApplicationTitle.h"

#include <QIcon>

// Qt's resource initialiser is declared at global scope, so it is called from there.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace app {

namespace {

QIcon mainIcon()
{
    QIcon icon;
    // Each size gets its own image file, so the toolkit can pick the sharpest image for the size
    // it needs.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/MAINICON/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The resources are registered before the icon is built, because mainIcon reads its images
    // from them.
    initResources();
    setWindowIcon(mainIcon());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    std::exception_ptr error;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        error = std::current_exception();
    }
    showError(error);
    // After an error, the event counts as not handled.
    return false;
}

void Application::runHandler(const std::function<void()>& handler)
{
    std::exception_ptr error;
    try {
        handler();
        return;
    } catch (...) {
        error = std::current_exception();
    }
    showError(error);
}

void Application::showError(const std::exception_ptr& error)
{
    using maintenance::CycleMessage;
    using maintenance::errorMessage;
    using maintenance::withFullStop;
    showMessageBox({withFullStop(errorMessage(error)), platform::applicationTitle(), CycleMessage::Icon::Error,
                    CycleMessage::Owner::ActiveWindow, false});
}

}  // namespace app
