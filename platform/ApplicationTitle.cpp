#include "ApplicationTitle.h"

#include <QFileInfo>

namespace platform {

QString titleFromExecutable(const QString& executablePath)
{
    const QString fileName = executablePath.mid(executablePath.lastIndexOf('/') + 1);
    const QString stem = fileName.left(fileName.indexOf('.'));
    return stem.left(1) + stem.mid(1).toLower();
}

QString applicationTitle()
{
    return titleFromExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

}  // namespace platform
