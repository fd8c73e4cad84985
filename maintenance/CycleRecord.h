#pragma once

#include "ServiceOutput.h"
#include "platform/LockedFile.h"

#include <QString>

namespace maintenance {

struct CyclePaths;

// Where a cycle on one database stands, kept in a locked file beside the database
// (".<BACKUP NAME>.cycle", the backup file's name in upper case, as the names of
// backups are compared without regard to case). While a cycle holds it, a cycle of
// any other copy of the program, of any user, finds the database taken; after an
// interruption, the next press reads where the cycle stopped.
class CycleRecord {
public:
    enum class Phase {
        None,         // no cycle was under way
        Backup,       // the database was taken for the cycle; its backup was being written
        Restore,      // the backup was complete and its restore had started
        CheckFailed,  // the restore ended but did not bring back what the backup wrote
    };
    struct Entry {
        Phase phase = Phase::None;
        QString databaseFile;
        TableCounts backedUp;  // as the backup announced them, once it was complete
    };

    explicit CycleRecord(const CyclePaths& paths);
    // A record that tells nothing goes with its press.
    ~CycleRecord();
    CycleRecord(const CycleRecord&) = delete;
    CycleRecord& operator=(const CycleRecord&) = delete;

    platform::LockedFile::State state() const { return file_.state(); }
    const QString& failure() const { return file_.failure(); }
    const QString& path() const { return path_; }

    Entry read() const;
    // Throws ServiceError when the record cannot be written.
    void write(const Entry& entry);
    // The cycle ended with nothing left to tell: the file goes.
    void clear();

private:
    QString path_;
    platform::LockedFile file_;
};

}  // namespace maintenance
