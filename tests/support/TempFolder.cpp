#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace test_support {

void openToEveryone(const QString& folder)
{
    ::chmod(QFile::encodeName(folder).constData(), 0777);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

TempFolder::TempFolder()
{
    QByteArray pattern = "/tmp/backup_donne-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = QFile::decodeName(pattern);
    openToEveryone(path_);
}

TempFolder::~TempFolder()
{
    // Restore write access first: some tests make folders read-only.
    QDir root(path_);
    ::chmod(QFile::encodeName(path_).constData(), 0777);
    root.removeRecursively();
}

QString TempFolder::subFolder(const QString& name) const
{
    const QString folder = file(name);
    QDir().mkpath(folder);
    openToEveryone(folder);
    return folder;
}

}  // namespace test_support
