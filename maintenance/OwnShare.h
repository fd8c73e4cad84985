#pragma once

#include "ServiceOutput.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace maintenance {

// What a cycle's own requests add to the header counts of the database it works on,
// from its single-user shutdown to its full shutdown: the backup's attachment and
// transactions, the full shutdown's attachment, and whatever the server opens for
// itself along with them (SuperServer opens attachments of its own each time it
// opens a database, Classic none; one version starts a transaction where another
// does not). It is a fact about one server, so it is measured on the server at hand,
// on a scratch database, and kept in the data folder.

// Whether a database may have been written between two readings of its counts that
// frame a backup and the full shutdown after it: true unless one count grew by
// exactly the cycle's own share and the other by no less. A writer grows both
// beyond it: it must attach, and it must start a transaction to write. Each count
// alone also grows without a write: a refused attempt to attach takes a number, and
// the server now and then starts a transaction of its own. Counts that grew by less
// than the share come from a server that the share does not describe.
bool mayHaveBeenWritten(const DatabaseCounts& before, const DatabaseCounts& after, const DatabaseCounts& own);

// The share measured on the server that a data folder's databases belong to, kept in
// the folder's ".backup_donne.counts".
class KeptShare {
public:
    inline static const QString kFileName = QStringLiteral(".backup_donne.counts");

    explicit KeptShare(const QString& folder);

    // None when nothing readable is kept.
    std::optional<DatabaseCounts> read() const;
    // Replaces the kept share whole or not at all; false when it could not be written,
    // which only means that the next cycle measures it again.
    bool write(const DatabaseCounts& share) const;

private:
    QString path_;
};

// An empty database of this process's own, made through the server in `folder`
// beside the databases (so with their owner and their file system), and its backup
// file's path; both go when the object dies.
class ScratchDatabase {
public:
    // `server` as the service components name it ("localhost", "host/port"); `login`
    // as their attach parameters ("user_name=...", "password=..."). Throws
    // ServiceError when the server cannot make it.
    ScratchDatabase(const QString& server, const QString& folder, const QStringList& login);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& databaseFile() const { return databaseFile_; }
    const QString& backupFile() const { return backupFile_; }

private:
    QString databaseFile_;
    QString backupFile_;
};

}  // namespace maintenance
