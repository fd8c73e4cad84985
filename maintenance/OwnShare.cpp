/*
 * Judges whether anything besides the tool's own requests could have written a database, from the
 * attachment and transaction counts in its header. mayHaveBeenWritten compares the rise between
 * two readings with the tool's own share. KeptShare stores that share in a folder. ScratchDatabase
 * creates and detaches an empty database so its counts can be measured, and deletes its files when
 * destroyed.
 */
#include "OwnShare.h"

#include "ClientApi.h"
#include "ParameterBlock.h"
#include "platform/FileEntries.h"
#include "platform/SystemText.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <exception>

namespace maintenance {
// Before 10/100, own 2/3: after 12/105 reads as the server's own (2 attachments equal the share, 5
// transactions ≥ 3), so false. After 13/105 matches neither pattern, so true.
bool mayHaveBeenWritten(const DatabaseCounts& before, const DatabaseCounts& after, const DatabaseCounts& own)
{
    const long long attachments = after.attachments - before.attachments;
    const long long transactions = after.transactions - before.transactions;
    const bool onlyRefusedAttempts = transactions == own.transactions && attachments >= own.attachments;
    const bool onlyTheServersOwn = attachments == own.attachments && transactions >= own.transactions;
    return !(onlyRefusedAttempts || onlyTheServersOwn);
}

KeptShare::KeptShare(const QString& folder) : path_(folder + "/" + kFileName) {}

std::optional<DatabaseCounts> KeptShare::read() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 bytes are read; exactly two numbers are required, the attachment count at least 1
    // and the transaction count not negative.
    const QList<QByteArray> words = file.read(64).trimmed().split(' ');
    if (words.size() != 2)
        return std::nullopt;
    bool attachmentsRead = false;
    bool transactionsRead = false;
    const DatabaseCounts share{words[0].toLongLong(&attachmentsRead), words[1].toLongLong(&transactionsRead)};
    if (!attachmentsRead || !transactionsRead || share.attachments < 1 || share.transactions < 0)
        return std::nullopt;
    return share;
}

bool KeptShare::write(const DatabaseCounts& share) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader finds
    // either the old or the new content whole.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::WriteGroup);
    file.write(QByteArray::number(share.attachments) + " " + QByteArray::number(share.transactions) + "\n");
    return file.commit();
}

ScratchDatabase::ScratchDatabase(const QString& server, const QString& folder, const QStringList& login)
{
    // The process id keeps concurrent copies of the program apart; files left behind by an earlier
    // run with the same id are deleted first.
    const QString base = folder + "/.backup_donne.scratch." + QString::number(QCoreApplication::applicationPid());
    databaseFile_ = base + ".fdb";
    backupFile_ = base + ".fbk";
    platform::deleteFile(databaseFile_);
    platform::deleteFile(backupFile_);

    // A path is at most a few thousand bytes, the block a few hundred.
    const QByteArray name = platform::encodeSystemText(server + ":" + databaseFile_);
    const QByteArray block = buildDatabaseBlock(login);
    const ClientApi& api = ClientApi::bound();
    ApiStatus* status = freshStatus();
    const auto check = [&] {
        if (callFailed(status))
            std::rethrow_exception(serverError(api, status));
    };
    ApiHandle handle = 0;
    // Both lengths fit in 16 bits as the sizes above allow; dialect 0 is passed as is. Any failure
    // is reported through the status vector and thrown by check.
    api.createDatabase(status, static_cast<unsigned short>(name.size()), name.constData(), &handle,
                       static_cast<unsigned short>(block.size()), block.constData(), 0);
    check();
    // The vector is reused by each call of the thread, so it is emptied again before the detach.
    status = freshStatus();
    api.detachDatabase(status, &handle);
    check();
}

ScratchDatabase::~ScratchDatabase()
{
    platform::deleteFile(databaseFile_);
    platform::deleteFile(backupFile_);
}

}  // namespace maintenance
