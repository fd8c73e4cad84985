#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace app {

// The application object. An error that leaves an event handler ends up here:
// it is shown in an error box owned by the active window, with the application
// title as caption, and the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void showError(const std::exception_ptr& error);

    // Runs one of the program's event handlers. An error leaving it is shown as
    // notify() would show it, but without unwinding through the toolkit's frames,
    // which are not built to be unwound.
    static void runHandler(const std::function<void()>& handler);
};

}  // namespace app
