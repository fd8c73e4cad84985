#pragma once

#include "maintenance/AdministratorLogin.h"
#include "maintenance/BackupCycle.h"
#include "maintenance/ClientApi.h"
#include "support/FakeClientLibrary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstddef>
#include <memory>
#include <optional>

namespace fuzz {

// The login the tool attaches with.
inline const QStringList kLoginParams = maintenance::administratorLogin().params();

// Stops the run with `what` when `condition` does not hold; libFuzzer keeps the input.
void require(bool condition, const char* what);

// A copy of `bytes` in a buffer of exactly their size, so that reading one byte past
// them is caught by AddressSanitizer.
class ExactCopy {
public:
    explicit ExactCopy(QByteArrayView bytes);
    QByteArrayView view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    qsizetype size_;
};

// How the fake client library fails a query: the texts that isc_interprete yields one
// after the other, and the SQL code.
struct QueryFailure {
    QList<QByteArray> texts;
    int sqlCode = -902;
};

// A scripted answer to one line request: the bytes written into the output buffer,
// or a failure.
struct QueryAnswer {
    QByteArray bytes;
    std::optional<QueryFailure> failure;
};

// A fake client library for the service components: attach and detach succeed, the
// start request is kept, line requests get the queued answers in turn (62, 0, 0, 1
// once they run out), and the output buffer keeps whatever the earlier answers
// left behind it, as the real buffer does.
class FakeClient : public FakeClientLibrary {
public:
    void queue(const QueryAnswer& answer) { answers_.append(answer); }

    int startCalls() const { return startCalls_; }
    const QByteArray& startRequest() const { return startRequest_; }
    unsigned startLength() const { return startLength_; }

private:
    ApiStatus attach(ApiStatus*, unsigned short, const char*, ApiHandle*, unsigned short, const char*) override;
    ApiStatus detach(ApiStatus*, ApiHandle*) override;
    ApiStatus query(ApiStatus*, ApiHandle*, ApiReserved*, unsigned short, const char*, unsigned short, const char*,
                    unsigned short, char*) override;
    ApiStatus start(ApiStatus*, ApiHandle*, ApiReserved*, unsigned short, const char*) override;
    int sqlCode(const ApiStatus*) override;
    int interprete(char*, ApiStatus**) override;
    int vaxInteger(const char*, short) override;

    QList<QueryAnswer> answers_;
    QueryFailure failure_;
    qsizetype nextText_ = 0;
    int startCalls_ = 0;
    QByteArray startRequest_;
    unsigned startLength_ = 0;
};

// Reads a little-endian integer as the client library's isc_vax_integer does: the
// last byte carries the sign, so two bytes give -32768 to 32767.
int signedLittleEndian(const char* bytes, short length);

}  // namespace fuzz
