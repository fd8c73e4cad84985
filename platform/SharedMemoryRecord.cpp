/*
 * Keeps a per-user record file, mapped shared into every copy of the program, that tells which
 * live process is the first copy and how to reach it. open() takes the file's flock, maps the
 * fixed Layout and drops entries of dead processes. It then either reads the recorded first copy
 * or records itself, registers as a holder and unlocks while keeping the mapping. release()
 * relocks, withdraws this process and unlinks the file once no holder is left. ProcessIdentity
 * pairs a pid with its /proc start time, so a process that reuses the pid is not taken for the
 * recorded one.
 */
#include "platform/SharedMemoryRecord.h"

#include "platform/FileLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 kLayoutVersion = 0x42440001;
constexpr int kMaxHolders = 64;
constexpr int kEndpointSize = 256;

struct ProcessStat {
    char state = 0;
    quint64 startTime = 0;
};

// Reads the state (field 3) and the start time (field 22) of /proc/<pid>/stat.
bool readProcessStat(qint64 pid, ProcessStat& stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The command name (field 2) may hold blanks and parentheses: skip past its last ')'.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return false;
    // Fields are counted from the first one after the ')': for "12 (a b) S 1 ..." the text " S 1
    // ..." gives "S" at index 0, which is field 3 of the file.
    const QList<QByteArray> fields = text.mid(end + 1).simplified().split(' ');
    constexpr int kStateIndex = 0;       // field 3
    constexpr int kStartTimeIndex = 19;  // field 22
    if (fields.size() <= kStartTimeIndex || fields[kStateIndex].isEmpty())
        return false;
    bool ok = false;
    stat.state = fields[kStateIndex][0];
    // ok is false when field 22 is not a plain unsigned number; the call then fails even though
    // state was already written.
    stat.startTime = fields[kStartTimeIndex].toULongLong(&ok);
    return ok;
}

bool processExists(qint64 pid)
{
    // Signal 0 only tests the pid, and EPERM means the process exists but belongs to another user.
    // Because of the short-circuit, errno is read only when kill failed.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A regular file of this user that no one else may read or write.
bool isTrusted(const struct stat& info)
{
    // 0077 covers every group and other permission bit, so any one of them set refuses the file.
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// Opens (creating when missing) the file and checks that it is this user's own
// before anything else: its lock is taken only then.
int openTrusted(const QByteArray& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last path part, and a new file gets mode 0600.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    struct stat info {};
    // fstat checks the opened descriptor itself, so the check, the lock and the mapping all
    // concern the same file.
    if (::fstat(fd, &info) != 0 || !isTrusted(info)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

quint64 processStartTime(qint64 pid)
{
    ProcessStat stat;
    return readProcessStat(pid, stat) ? stat.startTime : 0;
}

ProcessIdentity ProcessIdentity::current()
{
    const qint64 pid = ::getpid();
    return {pid, processStartTime(pid)};
}

bool ProcessIdentity::isAlive() const
{
    if (pid <= 0)
        return false;
    if (startTime == 0)  // recorded without /proc: the pid alone has to do
        return processExists(pid);
    ProcessStat stat;
    if (!readProcessStat(pid, stat))
        return false;
    // Z is a zombie and X or x a dead task: the pid still has a /proc entry, but the process has
    // ended.
    const bool finished = stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
    // A different start time means the pid now belongs to another process.
    return !finished && stat.startTime == startTime;
}

// Read raw by every copy through the file: the file's size must equal sizeof(Layout) for mapLayout
// to keep it.
struct SharedMemoryRecord::Layout {
    quint32 version;
    quint32 reserved;
    ProcessIdentity first;
    char endpoint[kEndpointSize];
    ProcessIdentity holders[kMaxHolders];

    void reset()
    {
        // Zeroing leaves no first copy, an empty endpoint and all holder slots free, since pid 0
        // marks a free slot.
        std::memset(static_cast<void*>(this), 0, sizeof(Layout));
        version = kLayoutVersion;
    }

    // Returns the endpoint of a first copy that died without withdrawing it.
    QString forgetDeadProcesses()
    {
        QString abandoned;
        if (first.pid != 0 && !first.isAlive()) {
            abandoned = QString::fromUtf8(endpoint, qstrnlen(endpoint, kEndpointSize));
            first = {};
            std::memset(endpoint, 0, sizeof endpoint);
        }
        for (ProcessIdentity& holder : holders) {
            if (holder.pid != 0 && !holder.isAlive())
                holder = {};
        }
        return abandoned;
    }

    bool hasHolders() const
    {
        for (const ProcessIdentity& holder : holders) {
            if (holder.pid != 0)
                return true;
        }
        return false;
    }

    void addHolder(const ProcessIdentity& self)
    {
        // Takes the first free slot; with all kMaxHolders slots in use, the process is not
        // recorded.
        for (ProcessIdentity& holder : holders) {
            if (holder.pid == 0) {
                holder = self;
                return;
            }
        }
    }

    void removeHolder(const ProcessIdentity& self)
    {
        for (ProcessIdentity& holder : holders) {
            // Both pid and start time must match, so a process reusing a dead holder's pid cannot
            // remove that entry.
            if (holder.pid == self.pid && holder.startTime == self.startTime) {
                holder = {};
                return;
            }
        }
    }

    void setEndpoint(const QString& text)
    {
        std::memset(endpoint, 0, sizeof endpoint);
        const QByteArray bytes = text.toUtf8();
        // An endpoint of kEndpointSize UTF-8 bytes or more is stored as empty; a shorter one
        // always keeps a zero byte after it, so 255 bytes get one trailing zero.
        if (bytes.size() < kEndpointSize)
            std::memcpy(endpoint, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
};

// Layout is zeroed with memset and shared raw through the file, which needs ProcessIdentity to be
// a plain value type.
static_assert(std::is_trivially_copyable_v<ProcessIdentity>);

SharedMemoryRecord::SharedMemoryRecord(QString recordName, QString folder)
    : recordName_(std::move(recordName)), path_(QFile::encodeName(filePath(folder, recordName_)))
{
}

SharedMemoryRecord::~SharedMemoryRecord()
{
    release();
}

QString SharedMemoryRecord::nameForExecutable(const QString& executablePath)
{
    // For example, "/usr/bin/backup" gives "BACKUP".
    return QFileInfo(executablePath).fileName().toUpper();
}

QString SharedMemoryRecord::filePath(const QString& folder, const QString& recordName)
{
    return folder + "/" + recordName + ".record";
}

SharedMemoryRecord::Layout* SharedMemoryRecord::mapLayout(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return nullptr;
    // Any other size, including 0 for a file just created, is cut to 0 and grown back, which
    // zero-fills it; the zero version then makes reset run below.
    if (info.st_size != static_cast<off_t>(sizeof(Layout))) {
        // New, or left in another shape: start it afresh.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, sizeof(Layout)) != 0)
            return nullptr;
    }
    // MAP_SHARED sends writes to the file, where every other copy mapping it sees them.
    void* address = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    auto* layout = static_cast<Layout*>(address);
    if (layout->version != kLayoutVersion)
        layout->reset();
    return layout;
}

SharedMemoryRecord::Outcome SharedMemoryRecord::open(const QString& endpoint)
{
    // Dropping any earlier registration first keeps a second open from leaking the descriptor or
    // leaving a stale holder entry.
    release();
    // A holder that is stopped or stuck must not stop this program from starting.
    const FileLock file = lockFileAt(path_, kLockWaitMs, [this] { return openTrusted(path_); });
    if (file.state != LockState::Held)
        return outcome_ = file.state == LockState::Busy ? Outcome::Busy : Outcome::NoRecord;
    const int fd = file.descriptor;
    Layout* layout = mapLayout(fd);
    if (!layout) {
        ::close(fd);
        return outcome_ = Outcome::NoRecord;
    }

    const ProcessIdentity self = ProcessIdentity::current();
    // Dead entries are pruned first, so a first copy that crashed leaves the field free and this
    // process takes over below.
    abandonedEndpoint_ = layout->forgetDeadProcesses();
    if (layout->first.pid != 0) {
        outcome_ = Outcome::LaterCopy;
        firstPid_ = layout->first.pid;
        firstEndpoint_ = QString::fromUtf8(layout->endpoint, qstrnlen(layout->endpoint, kEndpointSize));
    } else {
        outcome_ = Outcome::FirstCopy;
        layout->first = self;
        layout->setEndpoint(endpoint);
        firstPid_ = self.pid;
        firstEndpoint_ = endpoint;
    }
    // Both branches register the holder. The lock is dropped only after every write, while the
    // descriptor and mapping stay open until release().
    layout->addHolder(self);
    ::flock(fd, LOCK_UN);

    fd_ = fd;
    layout_ = layout;
    return outcome_;
}

void SharedMemoryRecord::release()
{
    if (fd_ < 0)
        return;
    // Without the lock this holder stays recorded; being gone, it counts as dead.
    if (lockExclusive(fd_, kLockWaitMs)) {
        const ProcessIdentity self = ProcessIdentity::current();
        layout_->removeHolder(self);
        // Only the recorded first copy, matched by pid and start time, withdraws the endpoint.
        if (layout_->first.pid == self.pid && layout_->first.startTime == self.startTime) {
            layout_->first = {};
            layout_->setEndpoint(QString());
        }
        // Pruning other dead holders here keeps them from holding the file in place.
        layout_->forgetDeadProcesses();
        if (!layout_->hasHolders() && pathNames(path_, fd_))
            ::unlink(path_.constData());
        ::flock(fd_, LOCK_UN);
    }

    ::munmap(layout_, sizeof(Layout));
    ::close(fd_);
    // Resetting every field returns the object to its unopened state, so a later release is a
    // no-op and open can run again.
    fd_ = -1;
    layout_ = nullptr;
    outcome_ = Outcome::NoRecord;
    firstPid_ = 0;
    firstEndpoint_.clear();
    abandonedEndpoint_.clear();
}

}  // namespace platform
