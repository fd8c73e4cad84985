#include "ServiceComponent.h"

#include "ClientApi.h"
#include "LineAnswer.h"
#include "ParameterBlock.h"
#include "ServiceError.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <limits>

namespace maintenance {

namespace {

const char* const kAttached = "Opération impossible -- le service est attaché.";
const char* const kNotAttached = "Opération impossible -- le service n'est pas attaché.";
const char* const kNoServerName = "Nom de serveur manquant";
const char* const kBadStartParams = "Paramètres start manquants ou incorrects";
const char* const kBadQueryParams = "Paramètres de requête manquants ou incorrects";
const char* const kTooLong = "La requête dépasse %1 octets";

constexpr int kMaxLength = std::numeric_limits<unsigned short>::max();

[[noreturn]] void fail(const char* message)
{
    throw ServiceError(QString::fromUtf8(message));
}

// The length of bytes that a call receives with a 16-bit length.
unsigned short shortLength(const QByteArray& bytes)
{
    if (bytes.size() > kMaxLength)
        throw ServiceError(QString::fromUtf8(kTooLong).arg(kMaxLength));
    return static_cast<unsigned short>(bytes.size());
}

// The client library installs, at its first attach, handlers for SIGINT and
// SIGTERM that shut it down and wait for the calls in progress: a line request
// that waits on a long restore then holds the program past a logout or a kill,
// and can wait for good. The program keeps the system's way of ending instead;
// the server notices the closed connection, and the next press finds what the
// stopped cycle left.
class KeepTerminationSignals {
public:
    KeepTerminationSignals()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], nullptr, &saved_[i]);
    }
    ~KeepTerminationSignals()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    KeepTerminationSignals(const KeepTerminationSignals&) = delete;
    KeepTerminationSignals& operator=(const KeepTerminationSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    struct sigaction saved_[std::size(kSignals)] = {};
};

}  // namespace

ServiceComponent::ServiceComponent() = default;

ServiceComponent::~ServiceComponent()
{
    try {
        setActive(false);
    } catch (...) {
    }
}

void ServiceComponent::refuseChangeWhileAttached() const
{
    if (active())
        fail(kAttached);
}

void ServiceComponent::setServerName(const QString& name)
{
    if (name == serverName_)
        return;
    refuseChangeWhileAttached();
    serverName_ = name;
}

void ServiceComponent::setProtocol(Protocol protocol)
{
    if (protocol == protocol_)
        return;
    refuseChangeWhileAttached();
    protocol_ = protocol;
}

void ServiceComponent::setParams(const QStringList& params)
{
    if (params == params_)
        return;
    refuseChangeWhileAttached();
    params_ = params;
    paramsChanged_ = true;
}

void ServiceComponent::appendParam(const QString& line)
{
    refuseChangeWhileAttached();
    params_.append(line);
    paramsChanged_ = true;
}

void ServiceComponent::setActive(bool active)
{
    if (active == this->active())
        return;
    if (active)
        attach();
    else
        detach();
}

QByteArray ServiceComponent::serviceName() const
{
    if (protocol_ == Protocol::TCP)
        return platform::encodeSystemText(serverName_ + QStringLiteral(":service_mgr"));
    return QByteArrayLiteral("service_mgr");
}

// One Services API call with a fresh status vector of this thread. A failed call
// leaves the component detached and throws the server's error. After a failed start
// or line request the server still holds the attachment until the process ends, so
// it is released first; a failing release is ignored, so that the first error is
// the one reported.
template <typename Call>
void ServiceComponent::callApi(const ClientApi& api, Call&& call, Release release)
{
    ApiStatus* status = freshStatus();
    call(status);
    if (!callFailed(status))
        return;
    const std::exception_ptr error = serverError(api, status);
    if (release == Release::Detach && handle_ != 0) {
        api.serviceDetach(freshStatus(), &handle_);
    }
    handle_ = 0;
    std::rethrow_exception(error);
}

void ServiceComponent::attach()
{
    if (serverName_.isEmpty())
        fail(kNoServerName);
    // No login dialog exists here: the credentials always come from Params.
    if (paramsChanged_) {
        attachBlock_ = buildAttachBlock(params_);
        paramsChanged_ = false;
    }
    const QByteArray name = serviceName();
    const unsigned short nameLength = shortLength(name);
    const unsigned short blockLength = shortLength(attachBlock_);

    const ClientApi& api = ClientApi::bound();
    handle_ = 0;
    const KeepTerminationSignals keep;
    callApi(
        api,
        [&](ApiStatus* status) {
            api.serviceAttach(status, nameLength, name.constData(), &handle_, blockLength, attachBlock_.constData());
        },
        Release::None);
}

void ServiceComponent::detach()
{
    const ClientApi& api = ClientApi::bound();
    callApi(
        api,
        [&](ApiStatus* status) {
            api.serviceDetach(status, &handle_);
            handle_ = 0;
        },
        Release::None);
}

void ServiceComponent::requireAttached() const
{
    if (!active())
        fail(kNotAttached);
}

void ServiceComponent::start(Action action, const QByteArray& request)
{
    requireAttached();
    const unsigned short requestLength = shortLength(request);
    action_ = action;
    eof_ = false;

    const ClientApi& api = ClientApi::bound();
    callApi(
        api,
        [&](ApiStatus* status) { api.serviceStart(status, &handle_, nullptr, requestLength, request.constData()); },
        Release::Detach);
}

QString ServiceComponent::getNextLine()
{
    if (eof_)
        return {};
    if (action_ == Action::None)
        fail(kBadQueryParams);
    if (outputBuffer_.empty())
        outputBuffer_.resize(std::size_t(bufferSize_));

    const ClientApi& api = ClientApi::bound();
    const char request = spb::kInfoLine;
    callApi(
        api,
        [&](ApiStatus* status) {
            api.serviceQuery(status, &handle_, nullptr, 0, nullptr, 1, &request,
                             static_cast<unsigned short>(outputBuffer_.size()), outputBuffer_.data());
        },
        Release::Detach);
    const LineAnswer answer =
        parseLineAnswer(QByteArrayView(outputBuffer_.data(), qsizetype(outputBuffer_.size())), api.vaxInteger);
    if (answer.end) {
        eof_ = true;
        return {};
    }
    return platform::decodeSystemText(answer.line);
}

void BackupService::serviceStart()
{
    requireAttached();
    if (databaseName.isEmpty())
        fail(kBadStartParams);
    StartRequest request(spb::kActionBackup);
    request.addText(spb::kDatabaseName, databaseName);
    request.addInteger(spb::kOptions, std::int32_t(options.toInt()));
    if (verbose)
        request.addFlag(spb::kVerbose);
    if (preAllocate != 0)
        request.addInteger(spb::kPreAllocate, preAllocate);
    if (blockingFactor > 0)
        request.addInteger(spb::kBlockingFactor, blockingFactor);
    request.addFiles(spb::kBackupFile, spb::kBackupLength, backupFile);
    start(Action::Backup, request.bytes());
}

void RestoreService::serviceStart()
{
    requireAttached();
    StartRequest request(spb::kActionRestore);
    request.addInteger(spb::kOptions, std::int32_t(options.toInt()));
    if (verbose)
        request.addFlag(spb::kVerbose);
    if (pageSize > 0)
        request.addInteger(spb::kPageSize, pageSize);
    if (pageBuffers > 0)
        request.addInteger(spb::kPageBuffers, pageBuffers);
    if (readOnly) {
        request.addFlag(spb::kAccessMode);
        request.addFlag(spb::kReadOnly);
    }
    if (preAllocate != 0)
        request.addInteger(spb::kPreAllocate, preAllocate);
    request.addFiles(spb::kBackupFile, spb::kBackupLength, backupFile);
    request.addFiles(spb::kDatabaseName, spb::kRestoreLength, databaseName);
    start(Action::Restore, request.bytes());
}

void AdministrationService::serviceStart()
{
    requireAttached();
    if (databaseName.isEmpty())
        fail(kBadStartParams);
    const bool statistics = request == Request::ReadHeader || request == Request::CountRecords;
    StartRequest bytes(statistics ? spb::kActionDatabaseStatistics : spb::kActionProperties);
    bytes.addText(spb::kDatabaseName, databaseName);
    switch (request) {
    case Request::ReadHeader: bytes.addInteger(spb::kOptions, spb::kHeaderPagesOnly); break;
    case Request::CountRecords: bytes.addInteger(spb::kOptions, spb::kRecordVersions); break;
    case Request::BringOnline: bytes.addByte(spb::kOnlineMode, char(ShutdownMode::Normal)); break;
    case Request::ShutDown:
        bytes.addByte(spb::kShutdownMode, char(shutdownMode));
        bytes.addInteger(spb::kAttachmentsShutdown, 0);
        break;
    }
    start(Action::Administration, bytes.bytes());
}

QStringList AdministrationService::run()
{
    serviceStart();
    QStringList lines;
    while (!eof())
        lines << getNextLine();
    lines.removeLast();  // the empty line that ends the output
    return lines;
}

}  // namespace maintenance
