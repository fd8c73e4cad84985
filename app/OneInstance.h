#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace platform {
class SharedMemoryRecord;
}

namespace app {

// Detection of a running copy, made once per process right after the application
// object exists: creates or opens the single-instance record. The first copy
// listens on a local socket and publishes its name in the record; a later copy
// reads the first copy's socket name from it. Record and socket live in a folder
// private to the user ($XDG_RUNTIME_DIR where there is one; see PrivateFolder.h).
// The record is held until this object is destroyed. Without a private folder, or
// when the record stays locked past a short wait, the program starts as a first
// copy without the guard, and says so on its error output.
class TOneInstanceDetection : public QObject {
    Q_OBJECT
public:
    // The record named after this executable's file name, in this user's private folder.
    TOneInstanceDetection();
    // folder: a folder private to this user, or empty for none.
    TOneInstanceDetection(const QString& recordName, const QString& folder);
    ~TOneInstanceDetection() override;

    bool isLaterCopy() const { return laterCopy_; }
    // The first copy's socket, where later copies send their request (empty when unknown).
    QString firstCopyEndpoint() const { return firstCopyEndpoint_; }

    // First copy: the window that a later copy's request brings forward.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

private:
    void acceptRequests();
    void answerRequest(QLocalSocket* socket);

    std::unique_ptr<platform::SharedMemoryRecord> record_;
    QLocalServer* server_ = nullptr;
    bool laterCopy_ = false;
    QString firstCopyEndpoint_;
    QPointer<QWidget> mainWindow_;
};

// The single-instance component of the main window, given the process's
// detection (none: no guard, as in the window tests). In a later copy it asks the
// first copy to come forward, waits until the first copy's user-interface thread
// has handled that, and posts a quit request; in the first copy it names the
// window that later copies bring forward. A later copy whose first copy does not
// answer within the wait starts normally: better a second window than a tool that
// never shows.
class TLMDOneInstance : public QObject {
    Q_OBJECT
public:
    TLMDOneInstance(QWidget* owner, TOneInstanceDetection* detection);

private:
    void Loaded(QWidget* owner, TOneInstanceDetection& detection);
};

enum class FirstCopyAnswer {
    CameForward,  // the first copy acknowledged the request
    Unreachable,  // no first copy listens at the endpoint
    NoAnswer,     // no acknowledgement within the wait: the first copy is stuck
};

// How long a later copy waits for the first copy's acknowledgement.
constexpr int kFirstCopyAnswerWaitMs = 5000;

// Later copy: connects to the first copy, sends the one request byte and blocks
// until the first copy acknowledges it, for waitMs at most.
FirstCopyAnswer askFirstCopyToComeForward(const QString& endpoint, int waitMs = kFirstCopyAnswerWaitMs);

// First copy's answer: activates the window and gives it the keyboard focus,
// unless it is hidden or minimised (a minimised window stays minimised).
void bringWindowForward(QWidget* window);

// Posts a request that ends the application's main event loop with exit code 0
// once that loop runs; event processing before it starts does not consume it,
// and an event loop that runs before it (a message box's) ends on it.
void postQuitRequest();

}  // namespace app
