#pragma once

#include <QApplication>
#include <exception>

// The application object. An error that leaves an event handler ends up here:
// it is shown in an error box owned by the active window, with the application
// title as caption, and the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void showError(const std::exception_ptr& error);
};
