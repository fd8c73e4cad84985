#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using maintenance::ApiHandle;
using maintenance::ApiReserved;
using maintenance::ApiStatus;

namespace fuzz {

namespace {
// The only handle that attach gives out.
constexpr ApiHandle kHandle = 7;
constexpr ApiStatus kServerCode = 335544344;
constexpr int kInterpreteBufferSize = 20480;
}  // namespace

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Holds exactly size bytes with no spare byte, so any read past the end falls outside the
// allocation.
ExactCopy::ExactCopy(QByteArrayView bytes) : data_(new char[std::size_t(bytes.size())]), size_(bytes.size())
{
    std::copy(bytes.begin(), bytes.end(), data_.get());
}

namespace {

// Zeroes the whole status vector, sets its first element to 1 and returns 0 as the call's result.
ApiStatus succeed(ApiStatus* status)
{
    std::fill(status, status + maintenance::kStatusLength, 0);
    status[0] = 1;
    return 0;
}

}  // namespace

ApiStatus FakeClient::attach(ApiStatus* status, unsigned short, const char*, ApiHandle* handle, unsigned short,
                             const char*)
{
    *handle = kHandle;
    return succeed(status);
}

ApiStatus FakeClient::detach(ApiStatus* status, ApiHandle* handle)
{
    require(*handle == kHandle, "detach of a handle that is not attached");
    *handle = 0;
    return succeed(status);
}

ApiStatus FakeClient::query(ApiStatus* status, ApiHandle* handle, ApiReserved*, unsigned short, const char*,
                            unsigned short, const char*, unsigned short bufferLength, char* buffer)
{
    require(*handle == kHandle, "query on a handle that is not attached");
    // 62, 0, 0, 1 is a line of length zero followed by the end byte, which reads as the end of
    // output.
    QueryAnswer answer{QByteArray("\x3e\0\0\x01", 4), {}};
    if (!answers_.isEmpty())
        answer = answers_.takeFirst();
    // The output buffer is left untouched. nextText_ is reset so that interprete starts again from
    // this failure's first text.
    if (answer.failure) {
        succeed(status);
        status[1] = kServerCode;
        failure_ = *answer.failure;
        nextText_ = 0;
        return kServerCode;
    }
    // At most bufferLength bytes are copied; anything past a shorter answer keeps what earlier
    // answers left there, so a 10-byte answer after a 20-byte one leaves bytes 10 to 19 as they
    // were.
    std::memcpy(buffer, answer.bytes.constData(),
                std::min<std::size_t>(std::size_t(answer.bytes.size()), bufferLength));
    return succeed(status);
}

ApiStatus FakeClient::start(ApiStatus* status, ApiHandle* handle, ApiReserved*, unsigned short requestLength,
                            const char* request)
{
    require(*handle == kHandle, "start on a handle that is not attached");
    ++startCalls_;
    startLength_ = requestLength;
    startRequest_ = QByteArray(request, requestLength);
    return succeed(status);
}

// The status is ignored; before any failure this is QueryFailure's default of -902.
int FakeClient::sqlCode(const ApiStatus*)
{
    return failure_.sqlCode;
}

// Like isc_interprete: one text per call into a buffer of 20480 bytes, 0 once they run out.
// A text of 20480 bytes or more fills the buffer without a terminating zero.
int FakeClient::interprete(char* buffer, ApiStatus** cursor)
{
    require(cursor && *cursor, "interprete without a status cursor");
    const QList<QByteArray>& texts = failure_.texts;
    if (nextText_ >= texts.size())
        return 0;
    const QByteArray& text = texts[nextText_++];
    const auto length = std::min<qsizetype>(text.size(), kInterpreteBufferSize);
    std::memcpy(buffer, text.constData(), std::size_t(length));
    // The terminator is written only when it still fits inside the buffer.
    if (length < kInterpreteBufferSize)
        buffer[length] = '\0';
    // An empty text returns 1, so it still counts as a text rather than as the end of the texts.
    return int(std::max<qsizetype>(length, 1));
}

int FakeClient::vaxInteger(const char* bytes, short length)
{
    return signedLittleEndian(bytes, length);
}

int signedLittleEndian(const char* bytes, short length)
{
    // Lengths outside 1 to 4 give 0.
    if (length <= 0 || length > 4)
        return 0;
    int value = 0;
    // Every byte except the last adds its unsigned value; the last is signed and scaled, so FF 7F
    // gives 255 + 127·256 = 32767 and 00 80 gives −128·256 = −32768.
    for (int i = 0; i < length - 1; ++i)
        value += int(static_cast<unsigned char>(bytes[i])) << (8 * i);
    value += int(static_cast<signed char>(bytes[length - 1])) * (1 << (8 * (length - 1)));
    return value;
}

}  // namespace fuzz
