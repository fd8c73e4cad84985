/*
 * Parses a service's answer to a line request. It checks the tag byte, reads the 2-byte length
 * with the given reader and requires the end tag right after the line. A zero-length line marks
 * the end of the service's output.
 */
#include "LineAnswer.h"

#include "ParameterBlock.h"
#include "ServiceError.h"

namespace maintenance {

namespace {

using spb::kInfoEnd;
using spb::kInfoLine;
constexpr int kHeaderSize = 3;

[[noreturn]] void unexpectedAnswer()
{
    throw ServiceError(QString::fromUtf8("Valeur de tampon de sortie inattendue"));
}

}  // namespace

// Bytes 0x05 0x01 give 5 + 1×256 = 261.
int readLittleEndian(const char* bytes, short length)
{
    int value = 0;
    for (int i = 0; i < length; ++i)
        value |= int(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

LineAnswer parseLineAnswer(QByteArrayView answer, int (*readInteger)(const char*, short))
{
    if (answer.size() < kHeaderSize || answer[0] != kInfoLine)
        unexpectedAnswer();
    const qsizetype length = readInteger(answer.data() + 1, 2);
    // The size test keeps the end tag's index inside the answer: a line of length 4 needs at least
    // 8 bytes, 3 of header, 4 of line and 1 of end tag.
    if (length < 0 || answer.size() <= kHeaderSize + length || answer[kHeaderSize + length] != kInfoEnd)
        unexpectedAnswer();
    LineAnswer result;
    result.line = QByteArray(answer.data() + kHeaderSize, length);
    result.end = length == 0;
    return result;
}

}  // namespace maintenance
