#pragma once

#include <QString>

namespace platform {

// The process's current directory as the system reports it, read anew at each
// call: a full path without a trailing separator, except for the root "/".
// Throws std::runtime_error when the directory can no longer be reached.
QString currentDirectory();

// The full path of an existing folder, links resolved, as currentDirectory() would
// give it once there; empty when the path names no folder.
QString existingFolder(const QString& path);

}  // namespace platform
