#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {
namespace {

constexpr mode_t kServerGroupMode = 02775;
// For a user who may not give folders to the server's group: open to all, but
// sticky, so that no one removes or replaces what another user put there.
constexpr mode_t kStickyMode = 01777;

}  // namespace

void openToServer(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const group* server = ::getgrnam("firebird");
    const bool given = server && ::chown(path.constData(), uid_t(-1), server->gr_gid) == 0;
    ::chmod(path.constData(), given ? kServerGroupMode : kStickyMode);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

TempFolder::TempFolder(const QString& parent)
{
    QByteArray pattern = QFile::encodeName(parent) + "/backup_donne-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = QFile::decodeName(pattern);
    openToServer(path_);
}

TempFolder::~TempFolder()
{
    // Restore write access first: some tests make folders read-only.
    QDir root(path_);
    ::chmod(QFile::encodeName(path_).constData(), kServerGroupMode);
    root.removeRecursively();
}

QString TempFolder::subFolder(const QString& name) const
{
    const QString folder = file(name);
    QDir().mkpath(folder);
    openToServer(folder);
    return folder;
}

}  // namespace test_support
