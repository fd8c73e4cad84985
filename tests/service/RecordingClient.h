#pragma once

#include "maintenance/ClientApi.h"
#include "maintenance/ServiceComponent.h"
#include "support/FakeClientLibrary.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace service_test {

// One Services API call as the fake client library received it.
struct ApiCall {
    std::string function;               // "attach", "start", "query" or "detach"
    QByteArray name{};                  // attach: the service name
    QByteArray bytes{};                 // attach: parameter block; start: request; query: request block
    QByteArray send{};                  // query: send block
    bool sendIsNull = false;            // query: send block pointer
    bool reservedIsNull = false;        // start, query
    unsigned bufferLength = 0;          // query
    maintenance::ApiHandle handle = 0;  // the handle as passed in
};

// An error that the fake reports for one call.
struct ServerFailure {
    long sqlCode = -902;
    long serverCode = 335544344;
    QStringList texts{QStringLiteral("I/O error")};
};

// A fake client library that records every Services API call and answers as
// scripted. While it exists, the service components use it instead of the real one.
class RecordingClient : public FakeClientLibrary {
public:
    // Makes the next call of `function` fail with `failure`. Failures given one after
    // the other wait in turn: each applies once the ones before it have happened.
    void failNext(const std::string& function, const ServerFailure& failure = {});
    // Answers of the coming line requests; 62, 0, 0, 1 once they run out.
    void queueAnswer(const QByteArray& answer) { answers_.push_back(answer); }
    void queueLine(const QByteArray& line);

    const std::vector<ApiCall>& calls() const { return calls_; }
    std::vector<std::string> functions() const;
    const ApiCall& last(const std::string& function) const;
    void clearCalls() { calls_.clear(); }

private:
    ApiStatus attach(ApiStatus*, unsigned short, const char*, ApiHandle*, unsigned short, const char*) override;
    ApiStatus detach(ApiStatus*, ApiHandle*) override;
    ApiStatus query(ApiStatus*, ApiHandle*, ApiReserved*, unsigned short, const char*, unsigned short, const char*,
                    unsigned short, char*) override;
    ApiStatus start(ApiStatus*, ApiHandle*, ApiReserved*, unsigned short, const char*) override;
    int sqlCode(const ApiStatus*) override;
    int interprete(char*, ApiStatus**) override;
    int vaxInteger(const char*, short) override;

    maintenance::ApiStatus finish(const std::string& function, maintenance::ApiStatus* status);

    std::vector<ApiCall> calls_;
    std::deque<QByteArray> answers_;
    std::deque<std::pair<std::string, ServerFailure>> failures_;
    long sqlCode_ = 0;
    QStringList pendingTexts_;
};

// The bytes with the given values, e.g. bytesOf({2, 2, 28, 6}).
QByteArray bytesOf(std::initializer_list<int> numbers);

// The login the backup cycle attaches with.
extern const QStringList kCycleParams;

// The message of the ServiceError that `action` throws; "<no error>" when none.
QString messageOf(const std::function<void()>& action);

// Attaches to the local server over TCP, without a login prompt.
void attachTo(maintenance::ServiceComponent& service, const QStringList& params = kCycleParams);

}  // namespace service_test
