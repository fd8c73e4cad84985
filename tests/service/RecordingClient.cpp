/*
 * Implements the scripted fake client library. Each Services API entry point records an ApiCall
 * with the bytes and pointers it received, then asks finish whether a queued failure applies.
 * Failures sit in one queue and are matched only at its front, so a failure for query waits until
 * any earlier failure queued for another function has been used. A failure sets the status vector,
 * plus the SQL code and texts that sqlCode and interprete then hand out. Line requests are
 * answered from answers_, or with an end of output once that queue runs out.
 */
#include "RecordingClient.h"

#include "maintenance/ServiceError.h"
#include "support/TestDatabase.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using maintenance::ApiHandle;
using maintenance::ApiReserved;
using maintenance::ApiStatus;

namespace service_test {

namespace {
// A successful attach hands back this handle, and the tests expect 4711 in the start and query
// calls that follow.
constexpr ApiHandle kFakeHandle = 4711;
}

void RecordingClient::failNext(const std::string& function, const ServerFailure& failure)
{
    failures_.push_back({function, failure});
}

void RecordingClient::queueLine(const QByteArray& line)
{
    // For "abc" this builds 62, 3, 0, 'a', 'b', 'c', 1, with the length written low byte first.
    QByteArray answer;
    answer.append(char(62));
    answer.append(char(line.size() & 0xFF));
    answer.append(char((line.size() >> 8) & 0xFF));
    answer.append(line);
    answer.append(char(1));
    queueAnswer(answer);
}

std::vector<std::string> RecordingClient::functions() const
{
    std::vector<std::string> names;
    for (const ApiCall& call : calls_)
        names.push_back(call.function);
    return names;
}

const ApiCall& RecordingClient::last(const std::string& function) const
{
    // The search runs from the back, so the latest call of that function is returned.
    const auto found =
        std::find_if(calls_.rbegin(), calls_.rend(), [&](const ApiCall& call) { return call.function == function; });
    if (found == calls_.rend())
        throw std::logic_error("no call of " + function);
    return *found;
}

ApiStatus RecordingClient::finish(const std::string& function, ApiStatus* status)
{
    // The status vector is cleared on every call and status[0] set to 1. status[1] stays 0 on
    // success and holds the server code on failure.
    std::fill(status, status + maintenance::kStatusLength, 0);
    status[0] = 1;
    // A failure queued for another function is neither applied nor consumed; it stays at the front
    // and holds back every failure behind it.
    if (failures_.empty() || failures_.front().first != function)
        return 0;
    const ServerFailure failure = failures_.front().second;
    failures_.pop_front();
    status[1] = failure.serverCode;
    sqlCode_ = failure.sqlCode;
    pendingTexts_ = failure.texts;
    return status[1];
}

ApiStatus RecordingClient::attach(ApiStatus* status, unsigned short nameLength, const char* name, ApiHandle* handle,
                                  unsigned short blockLength, const char* block)
{
    // Name and block are copied with their given lengths, so no terminator is needed. The handle
    // is recorded as passed in, before the fake sets it.
    ApiCall call{"attach"};
    call.name = QByteArray(name, nameLength);
    call.bytes = QByteArray(block, blockLength);
    call.handle = *handle;
    calls_.push_back(call);
    const ApiStatus result = finish("attach", status);
    if (result == 0)
        *handle = kFakeHandle;
    return result;
}

ApiStatus RecordingClient::detach(ApiStatus* status, ApiHandle* handle)
{
    ApiCall call{"detach"};
    call.handle = *handle;
    calls_.push_back(call);
    const ApiStatus result = finish("detach", status);
    // Detach clears the handle only when it succeeds.
    if (result == 0)
        *handle = 0;
    return result;
}

ApiStatus RecordingClient::query(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved, unsigned short sendLength,
                                 const char* send, unsigned short requestLength, const char* request,
                                 unsigned short bufferLength, char* buffer)
{
    ApiCall call{"query"};
    call.handle = *handle;
    call.reservedIsNull = reserved == nullptr;
    call.sendIsNull = send == nullptr;
    if (send)
        call.send = QByteArray(send, sendLength);
    call.bytes = QByteArray(request, requestLength);
    call.bufferLength = bufferLength;
    calls_.push_back(call);
    const ApiStatus result = finish("query", status);
    if (result != 0)
        return result;
    // The default answer is an empty line followed by the end mark.
    QByteArray answer = bytesOf({62, 0, 0, 1});
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // The buffer is zeroed first and the answer is cut at bufferLength, so an answer longer than
    // the buffer reaches the parser truncated.
    std::memset(buffer, 0, bufferLength);
    std::memcpy(buffer, answer.constData(), std::min<std::size_t>(std::size_t(answer.size()), bufferLength));
    return 0;
}

ApiStatus RecordingClient::start(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved,
                                 unsigned short requestLength, const char* request)
{
    ApiCall call{"start"};
    call.handle = *handle;
    call.reservedIsNull = reserved == nullptr;
    call.bytes = QByteArray(request, requestLength);
    calls_.push_back(call);
    return finish("start", status);
}

int RecordingClient::sqlCode(const ApiStatus*)
{
    return int(sqlCode_);
}

int RecordingClient::interprete(char* buffer, ApiStatus** cursor)
{
    if (pendingTexts_.isEmpty())
        return 0;
    const QByteArray text = pendingTexts_.takeFirst().toLocal8Bit();
    // The copy includes the text's terminating zero, so the caller's buffer must have room for it.
    std::memcpy(buffer, text.constData(), std::size_t(text.size()) + 1);
    *cursor += 2;
    return int(text.size());
}

int RecordingClient::vaxInteger(const char* bytes, short length)
{
    int value = 0;
    // Bytes are read unsigned, low byte first: {0xFF, 0x7F} gives 0x7FFF and {0xFF, 0xFF} gives
    // 65535, never a negative value.
    for (int i = 0; i < length; ++i)
        value += int(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

QByteArray bytesOf(std::initializer_list<int> numbers)
{
    QByteArray bytes;
    // Each value is cut to a char, so 0xFF becomes the byte 255.
    for (int number : numbers)
        bytes.append(char(number));
    return bytes;
}

// The login the tool has always carried: what the bytes hold, not the installation's.
const QStringList kCycleParams{"user_name=sysdba", "password=plovercab"};

QString messageOf(const std::function<void()>& action)
{
    // Only ServiceError is caught; any other exception goes on to the test.
    try {
        action();
    } catch (const maintenance::ServiceError& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

void attachTo(maintenance::ServiceComponent& service, const QStringList& params)
{
    service.setServerName(QStringLiteral("localhost"));
    service.setProtocol(maintenance::Protocol::TCP);
    service.setLoginPrompt(false);
    service.setParams(params);
    // Activating the service is what sends the attach, built from the settings made above.
    service.setActive(true);
}

}  // namespace service_test
