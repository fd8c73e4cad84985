#pragma once

#include <QString>

#include <ostream>

// GoogleTest prints a QString it compares as its text rather than as code units.
// QString lives in the global namespace, where GoogleTest looks for its printer.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
