#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// How far a folder can be trusted to hold files that only this user creates,
// opens or replaces (the single-instance record and socket).
enum class FolderTrust {
    Private,       // a folder of this user, closed to everyone else, that no one else can rename away
    Missing,       // nothing at that path
    NotAFolder,    // a file, or a symbolic link (which another user may have laid)
    OtherOwner,    // belongs to another user
    OpenToOthers,  // its group or other users have some access to it
    ParentOpen,    // other users may rename or replace it in its parent folder
};

FolderTrust checkPrivateFolder(const QString& path);

// Where a private folder may be found, best first.
struct FolderCandidate {
    QString path;
    bool mayCreate =
        false;  // made when missing, with the folders above it (mode 0700); never a session's runtime folder
};

// This user's candidates: $XDG_RUNTIME_DIR, /run/user/<uid> (the session's
// runtime folder, private by design), then <temp>/backup_donne-<uid>, which
// another user may have taken first, and last a folder in this user's own cache
// ($HOME/.cache/backup_donne-<host>: the home may be shared by several machines).
QList<FolderCandidate> privateFolderCandidates();

// The first candidate that is private, after making those that may be made. A
// candidate that exists but cannot be trusted is left as it is and skipped. Empty
// when none will do.
QString choosePrivateFolder(const QList<FolderCandidate>& candidates);

}  // namespace platform
