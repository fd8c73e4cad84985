/*
 * Unlinks the path, encoded as Qt encodes file names.
 */
#include "FileDeletion.h"

#include <QFile>
#include <unistd.h>

namespace platform {

bool deleteFile(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

}  // namespace platform
