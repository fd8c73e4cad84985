/*
 * Supplies the tools the fault tests use to provoke failures around a press and then judge them:
 * reading a database's rows and a backup's contents, mounting a small tmpfs, filling a disk,
 * marking a file immutable and finding free ports. PrivateServer builds a separate Firebird server
 * below a given folder from linked files, copied plugins and a copied security database, runs it
 * as the firebird user in its own process group, waits for its port and can stop it with a signal.
 * serverConnectionsOfThisProcess matches /proc/net/tcp against this process's socket descriptors.
 * PressProcess drives another copy of the program in --rebuild mode. Several tools need root and
 * say why through rootMissing or a failure string.
 */
#include "FaultTools.h"

#include "support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace faults {
namespace {

// Looked up both as a user (ownership, setuid) and as a group (the tmpfs gid).
const char* const kServerUser = "firebird";

// The installed server that a private server copies: Firebird 4.0 or 3.0, the one
// that scripts/firebird-server.sh runs (FIREBIRD_VERSION, else the newest installed).
// Debian 13 keeps a version's programs in /usr/lib/firebird/VERSION/bin, behind
// wrappers in /usr/sbin that point $FIREBIRD at the system's folder: the private
// server runs the version's own program, so that it reads its own folder.
struct ServerInstallation {
    // Server executable to launch: the version's own binary when present, else the /usr/sbin one.
    QString program;
    // Folder whose intl, lib, messages and plugins the private server links or copies.
    QString files;
    // Also the existence test for a version: installedServer takes the first version whose file
    // exists.
    QString securityDatabase;
};

// Builds paths; the only things it checks are which program and which machine folder exist. For
// "4.0" the security database is /var/lib/firebird/4.0/system/security4.fdb, the major number
// being the text before the first dot.
ServerInstallation installationOf(const QString& version)
{
    ServerInstallation found;
    const QString own = "/usr/lib/firebird/" + version + "/bin/firebird";
    found.program = QFileInfo::exists(own) ? own : QStringLiteral("/usr/sbin/firebird");
    found.files = "/usr/lib/x86_64-linux-gnu/firebird/" + version;
    // Any /usr/lib triplet folder holding this version's plugins overrides the x86_64 default;
    // with several matches the last one listed wins.
    for (const QString& machine : QDir("/usr/lib").entryList({"*-linux-*"}, QDir::Dirs))
        if (QFileInfo::exists("/usr/lib/" + machine + "/firebird/" + version + "/plugins"))
            found.files = "/usr/lib/" + machine + "/firebird/" + version;
    found.securityDatabase =
        QStringLiteral("/var/lib/firebird/%1/system/security%2.fdb").arg(version, version.section('.', 0, 0));
    return found;
}

const ServerInstallation& installedServer()
{
    // Computed once per process: a function-local static, so a later change of FIREBIRD_VERSION
    // goes unseen.
    static const ServerInstallation installed = [] {
        const QString chosen = qEnvironmentVariable("FIREBIRD_VERSION");
        const QStringList versions = chosen.isEmpty() ? QStringList{"4.0", "3.0"} : QStringList{chosen};
        for (const QString& version : versions)
            if (QFileInfo::exists(installationOf(version).securityDatabase))
                return installationOf(version);
        // With no version installed, it falls back to the last candidate, so callers still get
        // paths and unavailable can say which one is missing.
        return installationOf(versions.last());
    }();
    return installed;
}

QByteArray encoded(const QString& path)
{
    // Local 8-bit file name encoding, as the POSIX calls below take.
    return QFile::encodeName(path);
}

QString systemError()
{
    // Reads errno at once, so callers must call it before any other call can overwrite errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Runs fbsvcmgr with the administrator login; true when it reports success.
bool runServiceManager(const QString& serverName, const QString& password, const QStringList& request)
{
    // The login travels in the environment built by adminLoginEnvironment, not on the command
    // line.
    QProcess tool;
    tool.setProcessEnvironment(test_support::adminLoginEnvironment(password));
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("fbsvcmgr", QStringList{serverName + ":service_mgr"} + request);
    // Waits up to five minutes; a timeout, a crash or a non-zero exit all count as failure, and
    // the merged output is discarded.
    return tool.waitForFinished(300000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void giveToServerUser(const QString& path)
{
    // The uid and gid come from one passwd entry; lchown changes a link itself, not its target.
    const passwd* user = ::getpwnam(kServerUser);
    if (!user || ::lchown(encoded(path).constData(), user->pw_uid, user->pw_gid) != 0)
        throw std::runtime_error("cannot give " + path.toStdString() + " to the server's user");
}

// Firebird 4 loads a plugin only from the path that its file resolves to: the private
// server's plugins are copies, not links.
void copyFolder(const QString& from, const QString& to)
{
    // Creates the whole target path first and recurses into subfolders; a failed copy throws,
    // leaving whatever was already copied.
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else if (!QFile::copy(entry.filePath(), target))
            throw std::runtime_error("cannot copy " + entry.filePath().toStdString());
    }
}

bool portAcceptsConnections(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

bool setImmutable(const QString& path, bool immutable, QString& failure)
{
    // The flag ioctls need only a read descriptor; O_NONBLOCK keeps the open from waiting on
    // special files.
    const int descriptor = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        failure = systemError();
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Read-modify-write: only the immutable bit changes and all other attributes are kept.
        // Setting it needs privilege, hence the failure text callers skip on.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done)
        failure = systemError();
    ::close(descriptor);
    return done;
}

}  // namespace

// Makes a failed EXPECT_EQ on Content readable in gtest output.
void PrintTo(const Content& content, std::ostream* out)
{
    *out << content.rows << " rows, ids summing to " << content.sumOfIds;
}

// Gives nullopt when the file is missing or when counting or summing throws, as for a file that is
// no database.
std::optional<Content> contentOf(const QString& database)
{
    if (!QFileInfo(database).isFile())
        return std::nullopt;
    try {
        return Content{test_support::countRows(database), test_support::sumOfIds(database)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Restores the backup into scratchFolder/restored.fdb on the shared localhost server and counts
// that copy. The old copy is removed first, so a previous call's file cannot make res_create fail.
std::optional<Content> contentOfBackup(const QString& backupFile, const QString& scratchFolder)
{
    if (!QFileInfo(backupFile).isFile())
        return std::nullopt;
    const QString restored = scratchFolder + "/restored.fdb";
    QFile::remove(restored);
    if (!runServiceManager("localhost", test_support::kAdminPassword,
                           {"action_restore", "bkp_file", backupFile, "dbname", restored, "res_create"}))
        return std::nullopt;
    return contentOf(restored);
}

QString rootMissing()
{
    // An empty string means root; otherwise callers skip with this text.
    return ::geteuid() == 0 ? QString() : QStringLiteral("needs root (mounts, file flags, a server of its own)");
}

// Binds port 0 so the kernel picks a free loopback port, reads it back and closes the socket. The
// port stays free only until something else binds it.
int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("no free port");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

QString PrivateServer::unavailable()
{
    // Checks root, then the server user, then the program, plugins folder and security database;
    // the first one missing is the reason returned, and an empty string means all are present.
    if (!rootMissing().isEmpty())
        return rootMissing();
    if (!::getpwnam(kServerUser))
        return QStringLiteral("no user firebird");
    const ServerInstallation& server = installedServer();
    for (const QString& path : {server.program, server.files + "/plugins", server.securityDatabase})
        if (!QFileInfo::exists(path))
            return "no " + path;
    return {};
}

// port_ is set in the initializer list so that writeConfiguration can write it. Precondition:
// unavailable() returned empty, since the firebird user is looked up and used here directly.
PrivateServer::PrivateServer(const QString& folder, const QString& password) : port_(freePort())
{
    writeConfiguration(folder);
    const passwd* user = ::getpwnam(kServerUser);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FIREBIRD", folder);
    environment.insert("FIREBIRD_LOCK", folder + "/lock");
    environment.insert("LC_ALL", "C.UTF-8");
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // All server output, errors included, goes to server.out in the folder.
    process_.setStandardOutputFile(folder + "/server.out");
    // The server ends with the test process, also when that one dies. It leads a
    // process group of its own: in Classic mode the listener forks a process for each
    // connection, and a stopped server is all of them.
    process_.setChildProcessModifier([uid, gid] {
        // Runs in the child between fork and exec: setsid first, then the groups are cleared and
        // the gid set while still root, and the uid last, since after it the other calls would be
        // refused. Any failure exits with 127 before the server starts.
        if (::setsid() < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0
            || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            ::_exit(127);
    });
    process_.start(installedServer().program, {});
    if (!process_.waitForStarted())
        throw std::runtime_error("the second server did not start");
    // Blocks until the port accepts connections; it throws after 30 s or when the server exits.
    waitUntilListening();
    // Only a password that differs from the shared one is changed, through isql on the
    // now-listening server.
    if (password != test_support::kAdminPassword)
        changeAdministratorPassword(folder, password);
}

PrivateServer::~PrivateServer()
{
    // Kills the whole process group, so no forked connection process outlives the test.
    if (running())
        stop(SIGKILL);
}

void PrivateServer::stop(int signal)
{
    // Because the child called setsid, its pid is also its group id; kill with the negated id
    // signals every process in that group.
    const pid_t group = pid_t(process_.processId());
    ::kill(-group, signal);
    // Gives the signal a minute to end the server, then sends SIGKILL and waits up to ten seconds
    // more.
    if (!process_.waitForFinished(60000)) {
        ::kill(-group, SIGKILL);
        process_.waitForFinished(10000);
    }
}

// The server finds its configuration, plugins and messages below $FIREBIRD; its
// security database is a copy, and its port its own.
void PrivateServer::writeConfiguration(const QString& folder) const
{
    // FIREBIRD_LOCK points here and the server runs as its own user, so that user must own the
    // folder.
    QDir().mkpath(folder + "/lock");
    giveToServerUser(folder + "/lock");
    const ServerInstallation& server = installedServer();
    for (const char* name : {"intl", "lib", "UDF", "firebird.msg", "plugins.conf"})
        QFile::link(server.files + "/" + name, folder + "/" + name);
    copyFolder(server.files + "/plugins", folder + "/plugins");
    const QString security = folder + "/" + QFileInfo(server.securityDatabase).fileName();
    // The server's user must be able to open its copy, hence the chown after copying.
    if (!QFile::copy(server.securityDatabase, security))
        throw std::runtime_error("cannot copy the security database");
    giveToServerUser(security);

    QFile configuration(folder + "/firebird.conf");
    if (!configuration.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write firebird.conf");
    // Binds to loopback only, on the private port, and points at the copied security database.
    configuration.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                       "UdfAccess = None\nSecurityDatabase = %2\n")
                            .arg(port_)
                            .arg(security)
                            .toUtf8());
    // Run against another server mode, the tests' own servers run in that mode too.
    const QString mode = qEnvironmentVariable("BACKUP_DONNE_SERVER_MODE");
    if (!mode.isEmpty())
        configuration.write(QStringLiteral("ServerMode = %1\n").arg(mode).toUtf8());
    // An alias for the security database with remote access turned off.
    QFile databases(folder + "/databases.conf");
    if (!databases.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write databases.conf");
    databases.write(QStringLiteral("security.db = %1\n{\n\tRemoteAccess = false\n}\n").arg(security).toUtf8());
}

void PrivateServer::waitUntilListening() const
{
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms.
    while (!portAcceptsConnections(port_)) {
        if (!running() || clock.elapsed() > 30000)
            throw std::runtime_error("the second server does not listen");
        QThread::msleep(50);
    }
}

// Through isql's input, on a scratch database of the server's (its security database
// admits no remote attachment): a command line is visible to every local user.
void PrivateServer::changeAdministratorPassword(const QString& folder, const QString& password) const
{
    // Creates and drops a throwaway database only to have an attachment through which alter user
    // runs; the serverName prefix aims the SQL at the private server.
    test_support::runIsql(QString("create database '%1:%2/scratch.fdb';\n"
                                  "alter user SYSDBA password '%3';\ncommit;\ndrop database;\n")
                              .arg(serverName(), folder, password));
}

// Mounts a tmpfs of the given size over the folder, hiding what it held until the unmount. Mode
// 2775 with the firebird group (0 when missing) lets the server's user write there, and new files
// inherit the group. For 64 the options start size=64m. A failed mount sets failure_ and leaves
// nothing to undo.
TmpfsMount::TmpfsMount(const QString& folder, int megabytes) : folder_(folder)
{
    QDir().mkpath(folder);
    const group* server = ::getgrnam(kServerUser);
    const QByteArray options =
        QStringLiteral("size=%1m,mode=2775,gid=%2").arg(megabytes).arg(server ? server->gr_gid : 0).toUtf8();
    if (::mount("tmpfs", encoded(folder).constData(), "tmpfs", 0, options.constData()) != 0)
        failure_ = "mount -t tmpfs: " + systemError();
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH unmounts lazily, even while files there are still open.
    if (failure_.isEmpty())
        ::umount2(encoded(folder_).constData(), MNT_DETACH);
}

// Sets the immutable flag now; failure() holds the reason when that did not succeed.
ImmutableFile::ImmutableFile(const QString& path) : path_(path)
{
    setImmutable(path_, true, failure_);
}

ImmutableFile::~ImmutableFile()
{
    QString ignored;
    // Only a flag this object set is cleared, so a file that could not be marked is left alone.
    if (failure_.isEmpty())
        setImmutable(path_, false, ignored);
}

// Opens or appends to folder/filler and starts a thread that writes until destruction; path_ is
// set in the initializer list, before the thread starts.
DiskFiller::DiskFiller(const QString& folder) : path_(folder + "/filler")
{
    const int descriptor = ::open(encoded(path_).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (descriptor < 0)
        throw std::runtime_error("cannot write " + path_.toStdString());
    thread_ = std::thread([this, descriptor] { fill(descriptor); });
}

DiskFiller::~DiskFiller()
{
    // Tells the thread to stop and waits for it, so the descriptor is closed, then deletes the
    // file to give the space back.
    stopping_ = true;
    thread_.join();
    QFile::remove(path_);
}

void DiskFiller::fill(int descriptor)
{
    const std::vector<char> block(4096, 'f');
    // Once the disk is full, writes fail; the loop retries every half millisecond, so any space
    // that frees up is taken again at once.
    while (!stopping_) {
        if (::write(descriptor, block.data(), block.size()) <= 0)
            QThread::usleep(500);
    }
    ::close(descriptor);
}

// Writes one file sized to leave about leftBytes free. With 10 MiB available and 128 KiB asked, it
// writes 10354688 bytes in 64 KiB blocks, the last one cut to what remains. A failed write stops
// early, and the file closes when filler goes out of scope.
void fillLeaving(const QString& folder, long long leftBytes)
{
    struct statvfs space {};
    if (::statvfs(encoded(folder).constData(), &space) != 0)
        throw std::runtime_error("statvfs failed");
    // f_bavail counts blocks free to unprivileged users, times the fragment size; when that is
    // already below leftBytes, toWrite is negative and nothing is written.
    long long toWrite = (long long)space.f_bavail * (long long)space.f_frsize - leftBytes;
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the filler");
    const QByteArray block(1 << 16, 'f');
    while (toWrite > 0) {
        const qint64 written = filler.write(block.constData(), qMin<qint64>(block.size(), toWrite));
        if (written <= 0)
            break;
        toWrite -= written;
    }
}

namespace {

// Ports and the inode are what callers compare; addresses are kept as the table prints them.
struct TcpEnd {
    quint32 localAddress;
    int localPort;
    quint32 remoteAddress;
    int remotePort;
    quint64 inode;
};

// The established IPv4 connections of the system, as /proc/net/tcp lists them.
std::vector<TcpEnd> establishedConnections()
{
    std::vector<TcpEnd> ends;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return ends;
    // Skips the header line.
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // Keeps only rows whose state column is 01 (established); short rows are ignored.
        if (fields.size() < 10 || fields[3] != "01")
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        const QList<QByteArray> remote = fields[2].split(':');
        // Addresses and ports are hex in the table, while the inode in column 9 is decimal.
        ends.push_back({local[0].toUInt(nullptr, 16), local[1].toInt(nullptr, 16), remote[0].toUInt(nullptr, 16),
                        remote[1].toInt(nullptr, 16), fields[9].toULongLong()});
    }
    return ends;
}

std::vector<quint64> socketInodesOfThisProcess()
{
    std::vector<quint64> inodes;
    // QDir::System is needed because descriptor entries are links that may point to no file, as
    // sockets do.
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
        char target[256] = {};
        const QByteArray path = QFile::encodeName("/proc/self/fd/" + name);
        // A socket descriptor reads socket:[INODE]; that inode is what /proc/net/tcp lists.
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:[", 8) == 0)
            inodes.push_back(std::strtoull(target + 8, nullptr, 10));
    }
    return inodes;
}

}  // namespace

// For each established connection owned by this process, counts the ones owned elsewhere whose
// ports mirror it, i.e. the server's end. Our end 40000→3050 counts 1 when the table also lists
// 3050→40000 under another inode. Only peers on this host appear in the table, and connections of
// this process to itself are excluded.
int serverConnectionsOfThisProcess()
{
    const std::vector<TcpEnd> ends = establishedConnections();
    const std::vector<quint64> ours = socketInodesOfThisProcess();
    int count = 0;
    for (const TcpEnd& mine : ends) {
        if (std::find(ours.begin(), ours.end(), mine.inode) == ours.end())
            continue;
        count += int(std::count_if(ends.begin(), ends.end(), [&](const TcpEnd& other) {
            return other.localPort == mine.remotePort && other.remotePort == mine.localPort
                   && std::find(ours.begin(), ours.end(), other.inode) == ours.end();
        }));
    }
    return count;
}

// Asks the shared server every 100 ms which databases are attached; it returns true once the path
// is not listed and false after the given seconds. A failed fbsvcmgr run also counts as not in
// use, since its output lacks the line.
bool waitUntilNotInUse(const QString& database, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QProcess tool;
        tool.setProcessEnvironment(test_support::adminLoginEnvironment());
        tool.start("fbsvcmgr", {"localhost:service_mgr", "info_svr_db_info"});
        tool.waitForFinished(30000);
        // Matches the whole line including the newline, so a path that is a prefix of another does
        // not match.
        if (!QString::fromUtf8(tool.readAll()).contains("Database in use: " + database + "\n"))
            return true;
        QThread::msleep(100);
    }
    return false;
}

PressProcess::PressProcess(const QString& fileName)
{
    // Starts the program given by the BACKUP_DONNE_PROGRAM macro with --rebuild and the file name;
    // its output is read later by waitForLine and messages.
    process_.start(QStringLiteral(BACKUP_DONNE_PROGRAM), {QStringLiteral("--rebuild"), fileName});
    process_.waitForStarted(30000);
}

PressProcess::~PressProcess()
{
    // Kills only a copy still running; a finished or already killed one is left alone.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

// Reads standard output line by line until one holds the text; false when the process ends or a
// minute passes with no output. Lines read here are consumed.
bool PressProcess::waitForLine(const QString& text)
{
    for (;;) {
        while (process_.canReadLine()) {
            if (QString::fromUtf8(process_.readLine()).contains(text))
                return true;
        }
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(60000))
            return false;
    }
}

void PressProcess::kill()
{
    process_.kill();
    process_.waitForFinished(30000);
}

int PressProcess::finish()
{
    process_.waitForFinished(300000);
    // A crash or a kill yields -1; otherwise the exit code, which the two-process test sums.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString PressProcess::messages()
{
    // Standard error only; standard output is left to waitForLine.
    return QString::fromUtf8(process_.readAllStandardError());
}

}  // namespace faults
