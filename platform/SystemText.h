#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The system's 8-bit text (file names, paths, the server's texts) is UTF-8, but
// a file name may hold any bytes. These two convert without loss: each byte of an
// invalid sequence becomes the lone code unit U+DC80 + (byte - 0x80) and turns
// back into that byte, so a name read from the disk always reaches the same file.
QString decodeSystemText(QByteArrayView bytes);
QByteArray encodeSystemText(QStringView text);

// True when the text came from bytes that are not all valid UTF-8.
bool holdsInvalidBytes(QStringView text);

// A text of the program itself, kept as a UTF-8 constant (const char* const kName).
inline QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace platform
