/*
 * Keeps where a cycle stands in a locked text file beside the backup. The constructor derives the
 * path and takes the lock; write replaces the whole content, and read parses it back. The content
 * is a "phase" line, a "database" line and one "table <records> <name>" line per backed-up table.
 * The destructor removes a record whose phase reads None while the lock is still held.
 */
#include "CycleRecord.h"

#include "BackupCycle.h"
#include "ServiceError.h"
#include "platform/SystemText.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace maintenance {
namespace {

const char* const kNotWritten = "Impossible d'écrire le suivi de la reconstruction %1 : %2. "
                                "Vérifiez que vous pouvez écrire dans le dossier des bases, puis relancez.";

struct PhaseName {
    CycleRecord::Phase phase;
    const char* name;
};
constexpr PhaseName kPhaseNames[] = {
    {CycleRecord::Phase::Backup, "backup"},
    {CycleRecord::Phase::Restore, "restore"},
    {CycleRecord::Phase::CheckFailed, "check-failed"},
};

QString recordPathFor(const CyclePaths& paths)
{
    const QFileInfo backup(paths.backupFile);
    // For the backup "/data/sales.fbk" the record is "/data/.SALES.FBK.cycle".
    return backup.path() + "/." + backup.fileName().toUpper() + ".cycle";
}

// Names and paths may hold any bytes, spaces and line breaks included.
QByteArray escaped(const QString& text)
{
    // Percent-encoding turns spaces and line breaks into escapes, so each name stays one word on
    // one line.
    return platform::encodeSystemText(text).toPercentEncoding();
}

QString unescaped(const QByteArray& bytes)
{
    return platform::decodeSystemText(QByteArray::fromPercentEncoding(bytes));
}

CycleRecord::Phase phaseNamed(const QByteArray& name)
{
    for (const PhaseName& known : kPhaseNames) {
        if (name == known.name)
            return known.phase;
    }
    // An unknown or damaged phase name reads as None.
    return CycleRecord::Phase::None;
}

const char* nameOf(CycleRecord::Phase phase)
{
    for (const PhaseName& known : kPhaseNames) {
        if (phase == known.phase)
            return known.name;
    }
    // None has no entry in the table and is written "none", which phaseNamed reads back as None.
    return "none";
}

QByteArray contentOf(const CycleRecord::Entry& entry)
{
    QByteArray content = QByteArray("phase ") + nameOf(entry.phase) + "\n";
    content += "database " + escaped(entry.databaseFile) + "\n";
    for (const TableCount& count : entry.backedUp)
        content += "table " + QByteArray::number(count.records) + " " + escaped(count.table) + "\n";
    return content;
}

}  // namespace

CycleRecord::CycleRecord(const CyclePaths& paths) : path_(recordPathFor(paths)), file_(path_) {}

CycleRecord::~CycleRecord()
{
    // Removed only while this object still holds the lock, so another press's record is never
    // deleted.
    if (state() == platform::LockedFile::State::Held && read().phase == Phase::None)
        file_.remove();
}

CycleRecord::Entry CycleRecord::read() const
{
    Entry entry;
    // Lines of any other shape are skipped; when a key repeats, its last line wins. A malformed
    // count reads as 0.
    for (const QByteArray& line : file_.content().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "phase")
            entry.phase = phaseNamed(words[1]);
        else if (words.size() == 2 && words[0] == "database")
            entry.databaseFile = unescaped(words[1]);
        else if (words.size() == 3 && words[0] == "table")
            entry.backedUp.push_back({unescaped(words[2]), words[1].toLongLong()});
    }
    return entry;
}

void CycleRecord::write(const Entry& entry)
{
    if (!file_.replaceContent(contentOf(entry)))
        throw ServiceError(QString::fromUtf8(kNotWritten).arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
}

void CycleRecord::clear()
{
    // The result is ignored so that clear never throws.
    file_.replaceContent(contentOf(Entry{}));
}

}  // namespace maintenance
