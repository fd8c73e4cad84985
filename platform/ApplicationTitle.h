#pragma once

#include <QString>

namespace platform {

// The title derived from an executable's path: the file name without its folder,
// cut at its first ".", every character after the first in lower case.
// "/opt/TOOL.NEW.EXE" gives "Tool".
QString titleFromExecutable(const QString& executablePath);

// The path of the file the running program was started from. Once that file has
// been deleted or replaced in place (rebuilt while the program runs), the system's
// link to it reads "<path> (deleted)": the mark is left out.
QString executablePath();

// The title of the running program, from its own executable file.
QString applicationTitle();

}  // namespace platform
