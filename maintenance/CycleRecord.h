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

    // Takes the record, held until this object goes, whatever the cycle does in between.
    explicit CycleRecord(const CyclePaths& paths);
    // A record that tells nothing goes with its press, removed before its lock is let go.
    ~CycleRecord();
    CycleRecord(const CycleRecord&) = delete;
    CycleRecord& operator=(const CycleRecord&) = delete;

    platform::LockedFile::State state() const { return file_.state(); }
    const QString& failure() const { return file_.failure(); }
    const QString& path() const { return path_; }

    Entry read() const;
    // Whoever reads the record, even after a crash, finds the last entry or this one.
    // Throws ServiceError when the record cannot be written.
    void write(const Entry& entry);
    // Nothing is left to tell (Phase::None), and the database stays held: the cycle
    // may go on. Never throws, as it is called while another error is under way;
    // should the record keep its last entry, the next press checks what it says.
    void clear();

private:
    QString path_;
    platform::LockedFile file_;
};

}  // namespace maintenance
