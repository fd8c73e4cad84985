/*
 * Decides whether a folder is private to this user, lists where such a folder may be, and picks
 * one. choosePrivateFolder runs checkPrivateFolder on each candidate from privateFolderCandidates,
 * in order, and creates those marked mayCreate when they are missing.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kOthersBits = 0077;
constexpr mode_t kOthersWrite = 0022;

bool statPath(const QString& path, struct stat& info)
{
    // lstat does not follow links, so a symbolic link is reported as not a folder.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Other users cannot rename or replace entries of a folder owned by root or by
// this user, unless it lets them write without the sticky bit.
bool parentKeepsItsEntries(const QString& path)
{
    struct stat parent {};
    // A parent that cannot be examined is not trusted.
    if (!statPath(QFileInfo(path).absolutePath(), parent))
        return false;
    const bool trustedOwner = parent.st_uid == 0 || parent.st_uid == ::geteuid();
    const bool othersWrite = (parent.st_mode & kOthersWrite) != 0;
    // Example: a /tmp owned by root with mode 1777 passes through its sticky bit, while a folder
    // with mode 0777 and no sticky bit fails.
    return trustedOwner && (!othersWrite || (parent.st_mode & S_ISVTX) != 0);
}

// Makes the folder and any missing folder above it, each with mode 0700.
bool makeFolders(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    // The recursion stops at the root, whose absolutePath is itself, and it makes the parents
    // before their children.
    if (parent != path && !QFileInfo::exists(parent) && !makeFolders(parent))
        return false;
    // EEXIST is accepted because the entry may already be there; checkPrivateFolder decides
    // afterwards whether it can be used.
    return ::mkdir(QFile::encodeName(path).constData(), kPrivateMode) == 0 || errno == EEXIST;
}

}  // namespace

FolderTrust checkPrivateFolder(const QString& path)
{
    struct stat info {};
    if (!statPath(path, info))
        return FolderTrust::Missing;
    if (!S_ISDIR(info.st_mode))
        return FolderTrust::NotAFolder;
    // The checks go from the folder itself up to its parent, and the first one that fails gives
    // the answer.
    if (info.st_uid != ::geteuid())
        return FolderTrust::OtherOwner;
    if ((info.st_mode & kOthersBits) != 0)
        return FolderTrust::OpenToOthers;
    if (!parentKeepsItsEntries(path))
        return FolderTrust::ParentOpen;
    return FolderTrust::Private;
}

QList<FolderCandidate> privateFolderCandidates()
{
    const uid_t uid = ::geteuid();
    QList<FolderCandidate> candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative value is skipped.
    if (QDir::isAbsolutePath(runtime))
        candidates.append({runtime, false});
    candidates.append({QStringLiteral("/run/user/%1").arg(uid), false});
    candidates.append({QDir::tempPath() + QStringLiteral("/backup_donne-%1").arg(uid), true});
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        candidates.append({home + "/.cache/backup_donne-" + QSysInfo::machineHostName(), true});
    return candidates;
}

QString choosePrivateFolder(const QList<FolderCandidate>& candidates)
{
    for (const FolderCandidate& candidate : candidates) {
        FolderTrust trust = checkPrivateFolder(candidate.path);
        // mkdir also accepts an existing entry, so a folder made here is checked again like any
        // other.
        if (trust == FolderTrust::Missing && candidate.mayCreate && makeFolders(candidate.path))
            trust = checkPrivateFolder(candidate.path);
        if (trust == FolderTrust::Private)
            return candidate.path;
    }
    return {};
}

}  // namespace platform
