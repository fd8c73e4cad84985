#pragma once

#include "maintenance/AdministratorLogin.h"
#include "maintenance/BackupCycle.h"
#include "maintenance/ServiceComponent.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace test_support {

// The administrator login that the tool carries and the test server accepts.
inline const QString kAdminUser = maintenance::administratorLogin().user;
inline const QString kAdminPassword = maintenance::administratorLogin().password;

// A login of the server that is not the administrator, as an application has.
struct Login {
    QString user;
    QString password;
};
inline const Login kWriter{QStringLiteral("BACKUP_DONNE_WRITER"), QStringLiteral("ecrivain")};

// This process's environment plus a login, which Firebird's tools read from
// ISC_USER and ISC_PASSWORD.
QProcessEnvironment loginEnvironment(const Login& login);

// This process's environment plus the administrator login, which Firebird's tools
// (isql-fb, gbak, fbsvcmgr) read from ISC_USER and ISC_PASSWORD: every local user
// sees a command line, only the owner a process's environment.
QProcessEnvironment adminLoginEnvironment(const QString& password = kAdminPassword);

// Creates a login on the server (or sets its password), through `database`.
void createLogin(const Login& login, const QString& database);

// Runs an SQL script with isql-fb under that login and returns what it printed,
// errors included; the login goes through the environment.
QString runIsqlAs(const QString& script, const QString& database, const Login& login);

// Runs an SQL script with isql-fb through the local server (127.0.0.1:3050) and
// returns what it printed. Throws std::runtime_error when isql reports an error.
QString runIsql(const QString& script, const QString& database = {});

// Creates a real database at `path` (through the server, so the server's user
// owns it) with a table ITEMS of `rows` rows and a small table NOTES.
void createDatabase(const QString& path, int rows, int pageSize = 8192);

// Creates a database at `path`, through the server, that holds no table of its own.
void createDatabaseWithoutTables(const QString& path);

// Counts the rows of a table of the database at `path`.
long long countRows(const QString& path, const QString& table = QStringLiteral("ITEMS"));

// The page size of the database at `path`, as the server reports it.
int pageSize(const QString& path);

// Sum of ITEMS.ID, a cheap check that the rows themselves survived.
long long sumOfIds(const QString& path);

// Writes a backup of the database through the server's service manager, as the
// cycle's backup phase does.
void backUpDatabase(const QString& database, const QString& backupFile);

// The shutdown mode of the database, as its header page tells it.
maintenance::ShutdownMode shutdownModeOf(const QString& database);

// Shuts the database down to `mode`, or brings it online with ShutdownMode::Normal.
void setShutdownMode(const QString& database, maintenance::ShutdownMode mode);

// An isql-fb session attached to a database through the shared server, held open
// until the object dies.
class OpenAttachment {
public:
    explicit OpenAttachment(const QString& database);
    ~OpenAttachment();
    OpenAttachment(const OpenAttachment&) = delete;
    OpenAttachment& operator=(const OpenAttachment&) = delete;

private:
    QProcess isql_;
};

}  // namespace test_support
