#include "app/OneInstance.h"

#include "platform/ApplicationTitle.h"
#include "platform/PrivateFolder.h"
#include "platform/SharedMemoryRecord.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

namespace app {

using platform::SharedMemoryRecord;

namespace {

const char* const kGuardOff = "Garde de copie unique désactivée : %s ; le programme démarre sans elle.";
const char* const kNoPrivateFolder = "aucun dossier privé à cet utilisateur n'a pu être trouvé ni créé";
const char* const kRecordRefused = "l'enregistrement de la copie unique ne peut être ni créé ni approuvé";
const char* const kRecordLocked = "l'enregistrement de la copie unique reste verrouillé par une autre copie";

constexpr char kRequest = 'R';
constexpr char kAcknowledgement = 'A';

// The file the process runs from, as the application title also takes it: a copy
// under another file name is another program.
QString executableRecordName()
{
    return SharedMemoryRecord::nameForExecutable(platform::executablePath());
}

// The socket's full path, in the private folder beside the record.
QString socketPathForThisProcess(const QString& folder, const QString& recordName)
{
    return QStringLiteral("%1/%2.%3.socket").arg(folder, recordName).arg(QCoreApplication::applicationPid());
}

// Tells whether a quit request reached the application, which it does only while
// the application's main loop runs.
class QuitWatch : public QObject {
public:
    QuitWatch() { qApp->installEventFilter(this); }
    ~QuitWatch() override { qApp->removeEventFilter(this); }

    bool reached = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        reached = reached || (watched == qApp && event->type() == QEvent::Quit);
        return false;
    }
};

// Said on the error output: a guard that is off must not be off silently.
void warnGuardOff(const char* why)
{
    qWarning(kGuardOff, why);
}

}  // namespace

TOneInstanceDetection::TOneInstanceDetection()
    : TOneInstanceDetection(executableRecordName(), platform::choosePrivateFolder(platform::privateFolderCandidates()))
{
}

TOneInstanceDetection::TOneInstanceDetection(const QString& recordName, const QString& folder)
    : record_(std::make_unique<SharedMemoryRecord>(recordName, folder))
{
    if (folder.isEmpty()) {
        warnGuardOff(kNoPrivateFolder);
        return;
    }
    // Listen before publishing, so a copy that finds the record can always connect.
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketPath = socketPathForThisProcess(folder, recordName);
    QLocalServer::removeServer(socketPath);  // left by a killed process with this pid
    const bool listening = server_->listen(socketPath);

    const auto outcome = record_->open(listening ? server_->fullServerName() : QString());
    firstCopyEndpoint_ = record_->firstEndpoint();
    if (!record_->abandonedEndpoint().isEmpty())
        QLocalServer::removeServer(record_->abandonedEndpoint());  // left by a killed first copy
    switch (outcome) {
    case SharedMemoryRecord::Outcome::LaterCopy:
        laterCopy_ = true;
        delete server_;
        server_ = nullptr;
        return;
    case SharedMemoryRecord::Outcome::NoRecord: warnGuardOff(kRecordRefused); break;
    case SharedMemoryRecord::Outcome::Busy: warnGuardOff(kRecordLocked); break;
    case SharedMemoryRecord::Outcome::FirstCopy: break;
    }
    connect(server_, &QLocalServer::newConnection, this, &TOneInstanceDetection::acceptRequests);
}

TOneInstanceDetection::~TOneInstanceDetection()
{
    delete server_;
    record_->release();
}

void TOneInstanceDetection::acceptRequests()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answerRequest(socket); });
        if (socket->bytesAvailable() > 0)
            answerRequest(socket);
    }
}

// Runs on the user-interface thread when it next handles events; the
// acknowledgement tells the waiting later copy that the request has been handled.
void TOneInstanceDetection::answerRequest(QLocalSocket* socket)
{
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->readAll();
    bringWindowForward(mainWindow_);
    socket->write(&kAcknowledgement, 1);
    socket->disconnectFromServer();
}

TLMDOneInstance::TLMDOneInstance(QWidget* owner, TOneInstanceDetection* detection) : QObject(owner)
{
    if (detection)
        Loaded(owner, *detection);
}

void TLMDOneInstance::Loaded(QWidget* owner, TOneInstanceDetection& detection)
{
    if (!detection.isLaterCopy()) {
        detection.setMainWindow(owner);
        return;
    }
    // Whether or not the first copy can be reached, this copy ends; only a first
    // copy that is there but does not answer in time lets it start normally.
    if (askFirstCopyToComeForward(detection.firstCopyEndpoint()) != FirstCopyAnswer::NoAnswer)
        postQuitRequest();
}

FirstCopyAnswer askFirstCopyToComeForward(const QString& endpoint, int waitMs)
{
    if (endpoint.isEmpty())
        return FirstCopyAnswer::Unreachable;
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    bool sent = socket.waitForConnected(deadline.remainingTime());
    if (sent) {
        socket.write(&kRequest, 1);
        sent = socket.waitForBytesWritten(deadline.remainingTime());
    }
    while (sent && socket.bytesAvailable() < 1 && socket.waitForReadyRead(deadline.remainingTime())) {
    }
    if (socket.bytesAvailable() > 0)
        return FirstCopyAnswer::CameForward;
    return socket.error() == QLocalSocket::SocketTimeoutError ? FirstCopyAnswer::NoAnswer
                                                              : FirstCopyAnswer::Unreachable;
}

void bringWindowForward(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    window->raise();
    window->activateWindow();
}

void postQuitRequest()
{
    QMetaObject::invokeMethod(
        qApp,
        [] {
            // A quit taken before the main loop runs would be lost: wait for the loop.
            if (QThread::currentThread()->loopLevel() == 0)
                return postQuitRequest();
            QuitWatch watch;
            QCoreApplication::quit();
            if (watch.reached)
                return;
            // Taken by a loop of its own before the main loop (the error box of a
            // failed show handler): end every loop that runs, and wait for the main one.
            QCoreApplication::exit(0);
            postQuitRequest();
        },
        Qt::QueuedConnection);
}

}  // namespace app
