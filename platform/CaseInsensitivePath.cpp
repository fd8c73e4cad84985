#include "CaseInsensitivePath.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace platform {

QString resolveCaseInsensitive(const QString& folder, const QString& name)
{
    const QString exact = folder + "/" + name;
    if (QFileInfo(exact).exists() || QFileInfo(exact).isSymLink())
        return exact;

    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                 | QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end());
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + "/" + entry;
    }
    return exact;
}

QString dataFolder(const QString& currentDirectory)
{
    return resolveCaseInsensitive(currentDirectory, QStringLiteral("DATA"));
}

}  // namespace platform
