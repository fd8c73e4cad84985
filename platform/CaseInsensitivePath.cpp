/*
 * Looks up a name in a folder regardless of case, trying the exact spelling first so that the
 * folder is read only when that spelling is absent.
 */
#include "CaseInsensitivePath.h"

#include "FileEntries.h"

namespace platform {

QString findCaseInsensitive(const QString& folder, const QString& name)
{
    const QString exact = folder + "/" + name;
    if (entryExists(exact))
        return exact;
    for (const QString& entry : folderEntryNames(folder)) {
        // The names come sorted, so among several case variants the first in code-point order
        // wins.
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + "/" + entry;
    }
    return {};
}

QString resolveCaseInsensitive(const QString& folder, const QString& name)
{
    const QString found = findCaseInsensitive(folder, name);
    return found.isEmpty() ? folder + "/" + name : found;
}

QString dataFolder(const QString& currentDirectory)
{
    return resolveCaseInsensitive(currentDirectory, QStringLiteral("DATA"));
}

}  // namespace platform
