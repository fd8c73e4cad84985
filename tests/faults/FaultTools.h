#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <optional>
#include <ostream>
#include <thread>

namespace faults {

// What a database holds: its ITEMS rows, counted and summed by ID.
struct Content {
    long long rows = 0;
    long long sumOfIds = 0;
    bool operator==(const Content&) const = default;
};

void PrintTo(const Content& content, std::ostream* out);

// The content of a database as the shared server reads it; none when the file is
// missing or no database.
std::optional<Content> contentOf(const QString& database);

// The content of a backup file, restored by the shared server into a new database
// in `scratchFolder`; none when the backup cannot be restored.
std::optional<Content> contentOfBackup(const QString& backupFile, const QString& scratchFolder);

// Why the tests that need root (mounts, file flags, a second server) cannot run;
// empty when they can.
QString rootMissing();

// A TCP port of 127.0.0.1 on which nothing listens at the moment of the call.
int freePort();

// A second Firebird server of its own on a free port of 127.0.0.1, with its own
// copy of the security database and its own lock folder, so that stopping it or
// changing its administrator password never touches the shared server. Runs as
// user firebird, like the shared server, until stopped or destroyed.
class PrivateServer {
public:
    // `folder` holds the server's configuration; `password` becomes the
    // administrator password when it differs from the tool's.
    PrivateServer(const QString& folder, const QString& password);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Empty when a second server can be started on this machine; otherwise why not.
    static QString unavailable();

    // The host name under which the tool reaches this server.
    QString serverName() const { return QStringLiteral("127.0.0.1/%1").arg(port_); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Sends the signal and waits until the server has ended.
    void stop(int signal);

private:
    void writeConfiguration(const QString& folder) const;
    void waitUntilListening() const;
    void changeAdministratorPassword(const QString& folder, const QString& password) const;

    int port_;
    QProcess process_;
};

// A tmpfs of `megabytes` mounted on a folder, open to the server's group;
// unmounted when the object dies.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, int megabytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when it is mounted; otherwise why not.
    const QString& failure() const { return failure_; }

private:
    QString folder_;
    QString failure_;
};

// Makes a file immutable (not even root may delete it) for the life of the object.
class ImmutableFile {
public:
    explicit ImmutableFile(const QString& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    const QString& failure() const { return failure_; }

private:
    QString path_;
    QString failure_;
};

// Keeps the file system of a folder full: a thread writes a filler file there
// until no space is left and takes again whatever space is freed, until the
// object dies (the filler file is removed then).
class DiskFiller {
public:
    explicit DiskFiller(const QString& folder);
    ~DiskFiller();
    DiskFiller(const DiskFiller&) = delete;
    DiskFiller& operator=(const DiskFiller&) = delete;

private:
    void fill(int descriptor);

    QString path_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Writes a filler file in `folder` that takes all but `leftBytes` of its file
// system's free space.
void fillLeaving(const QString& folder, long long leftBytes);

// Established connections that a Firebird server holds with this process, read
// from the system's table of TCP connections (the server's end of each one).
int serverConnectionsOfThisProcess();

// Waits until the shared server no longer lists the database among those in use
// (a service left running by a killed process has finished); false after `seconds`.
bool waitUntilNotInUse(const QString& database, int seconds);

// One press in a process of its own: the program's command line (the cycle without
// a window, every question answered Non), started in the current directory on
// `fileName` of its data folder.
class PressProcess {
public:
    explicit PressProcess(const QString& fileName);
    ~PressProcess();
    PressProcess(const PressProcess&) = delete;
    PressProcess& operator=(const PressProcess&) = delete;

    // Reads the server lines it prints until one holds `text`; false when it ended first.
    bool waitForLine(const QString& text);
    void kill();
    // Waits for its end: its exit status, 0 when the database was rebuilt, 3 when
    // the press was refused.
    int finish();
    // What it told the user (messages, questions, errors).
    QString messages();

private:
    QProcess process_;
};

}  // namespace faults
