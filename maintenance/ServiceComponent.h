#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace maintenance {

struct ClientApi;

enum class Protocol { Local, TCP };

// A client of the server's service manager: attach, start one backup or restore,
// read the verbose output line by line, detach. Failures throw ServiceError.
class ServiceComponent {
public:
    ServiceComponent();
    virtual ~ServiceComponent();  // detaches when still attached, errors ignored
    ServiceComponent(const ServiceComponent&) = delete;
    ServiceComponent& operator=(const ServiceComponent&) = delete;

    // Attach settings. ServerName, Protocol and Params refuse a change while attached.
    QString serverType() const { return serverType_; }
    void setServerType(const QString& type) { serverType_ = type; }
    QString serverName() const { return serverName_; }
    void setServerName(const QString& name);
    Protocol protocol() const { return protocol_; }
    void setProtocol(Protocol protocol);
    bool loginPrompt() const { return loginPrompt_; }
    void setLoginPrompt(bool prompt) { loginPrompt_ = prompt; }
    const QStringList& params() const { return params_; }
    void setParams(const QStringList& params);
    void clearParams() { setParams({}); }
    void appendParam(const QString& line);

    // Writing true attaches, false detaches; writing the current value does nothing.
    bool active() const { return handle_ != 0; }
    void setActive(bool active);

    int bufferSize() const { return bufferSize_; }
    bool eof() const { return eof_; }

    // Sends the start request of this component's action, built from its settings.
    virtual void serviceStart() = 0;
    // The next output line as the server sent it; empty, with eof() set, at the end.
    QString getNextLine();

protected:
    enum class Action { None, Backup, Restore, Administration };
    void requireAttached() const;
    // Marks the action as started and sends the request (one isc_service_start).
    void start(Action action, const QByteArray& request);

private:
    enum class Release { None, Detach };
    template <typename Call>
    void callApi(const ClientApi& api, Call&& call, Release release);
    void attach();
    void detach();
    void refuseChangeWhileAttached() const;
    QByteArray serviceName() const;

    QString serverType_ = QStringLiteral("IBServer");
    QString serverName_;
    Protocol protocol_ = Protocol::Local;
    bool loginPrompt_ = true;
    QStringList params_;
    bool paramsChanged_ = true;
    QByteArray attachBlock_;
    std::uint32_t handle_ = 0;
    int bufferSize_ = 32000;
    std::vector<char> outputBuffer_;
    Action action_ = Action::None;
    bool eof_ = false;
};

enum class BackupOption : unsigned {
    IgnoreChecksums = 0x01,
    IgnoreLimbo = 0x02,
    MetadataOnly = 0x04,
    NoGarbageCollection = 0x08,
    OldMetadataDesc = 0x10,
    NonTransportable = 0x20,
    ConvertExtTables = 0x40,
};
Q_DECLARE_FLAGS(BackupOptions, BackupOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(BackupOptions)

enum class RestoreOption : unsigned {
    DeactivateIndexes = 0x0100,
    NoShadow = 0x0200,
    NoValidityCheck = 0x0400,
    OneRelationAtATime = 0x0800,
    Replace = 0x1000,
    CreateNewDB = 0x2000,
    UseAllSpace = 0x4000,
    ValidationCheck = 0x8000,
};
Q_DECLARE_FLAGS(RestoreOptions, RestoreOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(RestoreOptions)

// Backs one database up into one or more backup files.
class BackupService : public ServiceComponent {
public:
    bool verbose = false;
    BackupOptions options;
    QString databaseName;
    QStringList backupFile;
    int blockingFactor = 0;
    int preAllocate = 0;

    void serviceStart() override;
};

// Restores backup files into one or more database files.
class RestoreService : public ServiceComponent {
public:
    bool verbose = false;
    RestoreOptions options = RestoreOption::CreateNewDB;
    QStringList databaseName;
    QStringList backupFile;
    int pageSize = 4096;
    int pageBuffers = 0;
    bool readOnly = false;
    int preAllocate = 0;

    void serviceStart() override;
};

// How far a database is shut down; Normal is online.
enum class ShutdownMode : char { Normal = 0, Multi = 1, Single = 2, Full = 3 };

// Administration of one database: changes its shutdown mode, reads its header page
// or counts each table's records (a read of every data page). Each request runs to its end (its output is read until it
// ends) and throws ServiceError when the server refuses it.
class AdministrationService : public ServiceComponent {
public:
    enum class Request { ShutDown, BringOnline, ReadHeader, CountRecords };

    Request request = Request::ReadHeader;
    QString databaseName;
    // For ShutDown; the request waits for no other attachment: it is refused at
    // once when one is there, and the database stays as it was.
    ShutdownMode shutdownMode = ShutdownMode::Single;

    void serviceStart() override;
    // Starts the request and reads its output to the end.
    QStringList run();
};

}  // namespace maintenance
