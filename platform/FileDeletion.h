#pragma once

#include <QString>

namespace platform {

// Removes a file; false when it could not be removed (missing, no permission...).
bool deleteFile(const QString& path);

}  // namespace platform
