/*
 * Finds the file the running program was started from through the system's link to it, and derives
 * a display title from that file's name.
 */
#include "ApplicationTitle.h"

#include "SystemText.h"

#include <QByteArrayView>
#include <QCoreApplication>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kRunningFileLink[] = "/proc/self/exe";
constexpr QByteArrayView kDeletedMark(" (deleted)");

// Compares device and inode with the link's target, so a path that really ends in " (deleted)" is
// kept whole when it names the running file.
bool isRunningFile(const QByteArray& path)
{
    struct stat file {};
    struct stat running {};
    return ::stat(path.constData(), &file) == 0 && ::stat(kRunningFileLink, &running) == 0
           && file.st_dev == running.st_dev && file.st_ino == running.st_ino;
}

}  // namespace

QString titleFromExecutable(const QString& executablePath)
{
    // Without any "/", lastIndexOf gives -1, so mid(0) keeps the whole name.
    const QString fileName = executablePath.mid(executablePath.lastIndexOf('/') + 1);
    // Without any ".", indexOf gives -1, and left(-1) keeps the whole name.
    const QString stem = fileName.left(fileName.indexOf('.'));
    return stem.left(1) + stem.mid(1).toLower();
}

QString executablePath()
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(kRunningFileLink, target.data(), size_t(target.size()));
    // A length that fills the buffer may mean the target was cut short, so Qt's own path is used
    // instead.
    if (length <= 0 || length >= target.size())
        return QCoreApplication::applicationFilePath();
    target.truncate(length);
    // A file that really is named so is still the running one.
    if (target.endsWith(kDeletedMark) && !isRunningFile(target))
        target.chop(kDeletedMark.size());
    return decodeSystemText(target);
}

QString applicationTitle()
{
    return titleFromExecutable(executablePath());
}

}  // namespace platform
