#include "LineAnswer.h"

#include "ServiceError.h"

#include <ibase.h>

namespace maintenance {

namespace {

constexpr char kInfoLine = 62;
constexpr char kInfoEnd = 1;
constexpr int kHeaderSize = 3;

static_assert(kInfoLine == isc_info_svc_line && kInfoEnd == isc_info_end);

[[noreturn]] void unexpectedAnswer()
{
    throw ServiceError(QString::fromUtf8("Valeur de tampon de sortie inattendue"));
}

}  // namespace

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
    if (length < 0 || answer.size() <= kHeaderSize + length || answer[kHeaderSize + length] != kInfoEnd)
        unexpectedAnswer();
    LineAnswer result;
    result.line = QByteArray(answer.data() + kHeaderSize, length);
    result.end = length == 0;
    return result;
}

}  // namespace maintenance
