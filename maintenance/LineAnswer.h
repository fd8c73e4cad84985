#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace maintenance {

// Reads a little-endian integer of `length` bytes, like the client library's isc_vax_integer.
int readLittleEndian(const char* bytes, short length);

struct LineAnswer {
    QByteArray line;   // the line's bytes as the server sent them
    bool end = false;  // the service's output has ended
};

// Parses the answer to a line request: 62, a 2-byte length n, n bytes, then 1.
// Throws ServiceError for any other form; never reads outside `answer`.
LineAnswer parseLineAnswer(QByteArrayView answer, int (*readInteger)(const char*, short) = readLittleEndian);

}  // namespace maintenance
