#pragma once

#include <QString>

namespace platform {

// The process's current directory as the system reports it, read anew at each
// call: a full path without a trailing separator, except for the root "/".
// Throws std::runtime_error when the directory can no longer be reached.
QString currentDirectory();

}  // namespace platform
