#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace platform {

// A running process, told apart from a later process that reuses its pid by the
// time it started (clock ticks since boot, as /proc gives it).
struct ProcessIdentity {
    qint64 pid = 0;
    quint64 startTime = 0;

    static ProcessIdentity current();
    bool isAlive() const;  // exists, started at startTime, and is not a zombie
};

// Start time of a process from /proc/<pid>/stat; 0 when it cannot be read.
quint64 processStartTime(qint64 pid);

// The single-instance record: a small file, mapped into memory, through which a
// later copy of the program finds the first one.
//
// Scope: the file lives in a folder private to the user (see PrivateFolder.h),
// is created with mode 0600, and is trusted only when it is a regular file of
// this user closed to everyone else; that is checked before its lock is taken,
// so a file laid by someone else can neither be used nor make the program wait.
//
// Every copy that opens the record registers itself as a holder; the file is
// removed when the last live holder releases it. Holders and the first copy are
// recorded with their start times, so processes that died without releasing
// (kill -9) count as gone: their record never refuses a new copy.
// All reads and changes happen under an exclusive flock on the file, waited for
// a bounded time only.
class SharedMemoryRecord {
public:
    enum class Outcome {
        FirstCopy,  // no other live copy: this process is now the recorded first copy
        LaterCopy,  // a live first copy is recorded: see firstPid() / firstEndpoint()
        NoRecord,   // the record could not be created or trusted; nothing published
        Busy,       // another holder kept the lock past the wait; nothing published
    };

    // How long open() and release() wait for another holder's lock.
    static constexpr int kLockWaitMs = 2000;

    // recordName: e.g. "BACKUP_DONNE" (see nameForExecutable); folder: a folder
    // private to this user.
    SharedMemoryRecord(QString recordName, QString folder);
    ~SharedMemoryRecord();
    SharedMemoryRecord(const SharedMemoryRecord&) = delete;
    SharedMemoryRecord& operator=(const SharedMemoryRecord&) = delete;

    // The executable's file name without its folder, in upper case.
    static QString nameForExecutable(const QString& executablePath);
    // The record's file: folder + "/" + record name + ".record".
    static QString filePath(const QString& folder, const QString& recordName);

    // Creates or opens the record and holds it until release(). As the first copy,
    // stores endpoint (how later copies reach this process).
    Outcome open(const QString& endpoint);
    // Drops this holder; as the first copy also withdraws the endpoint. The file is
    // removed when no live holder remains.
    void release();

    const QString& recordName() const { return recordName_; }
    Outcome outcome() const { return outcome_; }
    qint64 firstPid() const { return firstPid_; }
    const QString& firstEndpoint() const { return firstEndpoint_; }
    // The endpoint of a first copy found dead at open(), for cleaning up after it.
    const QString& abandonedEndpoint() const { return abandonedEndpoint_; }

private:
    struct Layout;
    Layout* mapLayout(int fd);

    QString recordName_;
    QByteArray path_;
    int fd_ = -1;
    Layout* layout_ = nullptr;
    Outcome outcome_ = Outcome::NoRecord;
    qint64 firstPid_ = 0;
    QString firstEndpoint_;
    QString abandonedEndpoint_;
};

}  // namespace platform
