#pragma once

#include <QString>

namespace platform {

// The path of `name` inside `folder`, found without regard to case as on the
// system the data files come from: the exact spelling when it exists, otherwise
// the first entry (in code-point order) whose name equals `name` ignoring case,
// otherwise the exact spelling. The result is always folder + "/" + an entry name.
QString resolveCaseInsensitive(const QString& folder, const QString& name);

// The entry of `folder` whose name equals `name` ignoring case, as
// resolveCaseInsensitive finds it; empty when there is none.
QString findCaseInsensitive(const QString& folder, const QString& name);

// The data folder below a current directory ("DATA" in any case).
QString dataFolder(const QString& currentDirectory);

}  // namespace platform
