/*
 * Drives the local database server in two ways. SQL goes to an isql-fb child process on its
 * standard input, with the login passed in the environment. Backups, header reads and shutdowns go
 * through the maintenance service components, attached to localhost with the administrator login.
 * Each query helper runs one select with headings off and reads the integer at the end of the
 * output. OpenAttachment keeps one isql session attached to a database from construction to
 * destruction.
 */
#include "TestDatabase.h"

#include "maintenance/ServiceOutput.h"

#include <QProcess>
#include <QRegularExpression>
#include <stdexcept>

namespace test_support {
namespace {

// Doubles each single quote so the text stays one SQL string literal, e.g. it's becomes 'it''s'.
QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace("'", "''");
    return "'" + escaped + "'";
}

// The host prefix makes isql reach the file through the local server instead of opening it itself.
QString connectionString(const QString& path)
{
    return "localhost:" + path;
}

// Takes the last integer at the end of the trimmed output, sign included, e.g. "\n       42\n"
// gives 42. Output with no trailing number throws, which also covers a null result.
long long singleNumber(const QString& output)
{
    const auto match = QRegularExpression(R"((-?\d+)\s*$)").match(output.trimmed());
    if (!match.hasMatch())
        throw std::runtime_error("no number in isql output: " + output.toStdString());
    return match.captured(1).toLongLong();
}

long long queryNumber(const QString& path, const QString& select)
{
    // With headings off, isql prints only the value, so singleNumber finds it at the end.
    return singleNumber(runIsql("set heading off;\n" + select + ";\n", connectionString(path)));
}

}  // namespace

QProcessEnvironment loginEnvironment(const Login& login)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_USER", login.user);
    environment.insert("ISC_PASSWORD", login.password);
    return environment;
}

QProcessEnvironment adminLoginEnvironment(const QString& password)
{
    return loginEnvironment({kAdminUser, password});
}

QString runIsql(const QString& script, const QString& database)
{
    // -b makes isql stop at the first error with a nonzero exit code, which is checked below. With
    // an empty database, the script must connect by itself, as create database does.
    QStringList arguments{"-q", "-b"};
    if (!database.isEmpty())
        arguments << database;
    QProcess isql;
    isql.setProcessEnvironment(adminLoginEnvironment());
    // Errors are merged into the same text, so they show in the returned output and in the
    // exception message.
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start("isql-fb", arguments);
    // Closing standard input after the script lets isql reach end of input and exit.
    isql.write(script.toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(300000))
        throw std::runtime_error("isql-fb did not finish");
    const QString output = QString::fromUtf8(isql.readAll());
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        throw std::runtime_error("isql-fb failed: " + output.toStdString());
    return output;
}

void createLogin(const Login& login, const QString& database)
{
    runIsql(QString("create or alter user %1 password %2;\ncommit;\n").arg(login.user, quoted(login.password)),
            connectionString(database));
}

// Unlike runIsql, there is no -b and no exit-code check: a refused statement shows up only in the
// returned text, so a test can compare it. It waits 60 seconds at most.
QString runIsqlAs(const QString& script, const QString& database, const Login& login)
{
    QProcess isql;
    isql.setProcessEnvironment(loginEnvironment(login));
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start("isql-fb", {"-q", connectionString(database)});
    isql.write(script.toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000))
        throw std::runtime_error("isql-fb did not finish");
    return QString::fromUtf8(isql.readAll());
}

void createDatabaseWithoutTables(const QString& path)
{
    runIsql(QString("create database %1;\ncommit;\n").arg(quoted(connectionString(path))));
}

void createDatabase(const QString& path, int rows, int pageSize)
{
    // %1 is the quoted connection string, %2 the page size and %3 the row count. The block inserts
    // IDs 1 to rows, each with AMOUNT ID * 1.25, so rows = 3 gives IDs 1, 2 and 3 and a sumOfIds
    // of 6. set term is needed because the block's body itself holds semicolons.
    runIsql(QString("create database %1 page_size %2 default character set UTF8;\n"
                    "create table ITEMS (ID integer not null primary key, NAME varchar(60), AMOUNT numeric(12,2));\n"
                    "create table NOTES (ID integer not null, BODY varchar(200));\n"
                    "create index ITEMS_NAME on ITEMS (NAME);\n"
                    "commit;\n"
                    "set term ^;\n"
                    "execute block as declare i integer = 1; begin\n"
                    "  while (i <= %3) do begin\n"
                    "    insert into ITEMS values (:i, 'article ' || :i, :i * 1.25);\n"
                    "    i = i + 1;\n"
                    "  end\n"
                    "  insert into NOTES values (1, 'créé pour les essais');\n"
                    "end^\n"
                    "set term ;^\n"
                    "commit;\n")
                .arg(quoted(connectionString(path)))
                .arg(pageSize)
                .arg(rows));
}

long long countRows(const QString& path, const QString& table)
{
    return queryNumber(path, "select count(*) from " + table);
}

int pageSize(const QString& path)
{
    return int(queryNumber(path, "select mon$page_size from mon$database"));
}

long long sumOfIds(const QString& path)
{
    // coalesce turns the null sum of an empty table into 0, which singleNumber can read.
    return queryNumber(path, "select coalesce(sum(ID), 0) from ITEMS");
}

namespace {

void attachToLocalServer(maintenance::ServiceComponent& service)
{
    service.setServerName(QStringLiteral("localhost"));
    // The login comes from the params, so no prompt is shown.
    service.setLoginPrompt(false);
    service.setParams({"user_name=" + kAdminUser, "password=" + kAdminPassword});
    service.setProtocol(maintenance::Protocol::TCP);
    service.setActive(true);
}

QStringList administer(const QString& database, maintenance::AdministrationService::Request request,
                       maintenance::ShutdownMode mode = maintenance::ShutdownMode::Single)
{
    // A fresh service object for each call; run returns the lines the service printed.
    maintenance::AdministrationService service;
    attachToLocalServer(service);
    service.databaseName = database;
    service.request = request;
    service.shutdownMode = mode;
    return service.run();
}

}  // namespace

void backUpDatabase(const QString& database, const QString& backupFile)
{
    maintenance::BackupService service;
    attachToLocalServer(service);
    service.options = maintenance::BackupOption::IgnoreLimbo | maintenance::BackupOption::NonTransportable;
    service.databaseName = database;
    service.backupFile = QStringList{backupFile};
    // Reads output lines until eof, so the function returns only after the service has reported
    // its end.
    service.serviceStart();
    while (!service.eof())
        service.getNextLine();
}

maintenance::ShutdownMode shutdownModeOf(const QString& database)
{
    using Request = maintenance::AdministrationService::Request;
    const auto header = maintenance::parseHeader(administer(database, Request::ReadHeader));
    // A header that cannot be parsed is an error, not a Normal mode.
    if (!header)
        throw std::runtime_error("no header page in " + database.toStdString());
    return header->shutdown;
}

void setShutdownMode(const QString& database, maintenance::ShutdownMode mode)
{
    using Request = maintenance::AdministrationService::Request;
    // Normal maps to BringOnline; every other mode shuts the database down to that mode.
    administer(database, mode == maintenance::ShutdownMode::Normal ? Request::BringOnline : Request::ShutDown, mode);
}

OpenAttachment::OpenAttachment(const QString& database)
{
    isql_.setProcessChannelMode(QProcess::MergedChannels);
    isql_.setProcessEnvironment(adminLoginEnvironment());
    isql_.start("isql-fb", {"-q", connectionString(database)});
    isql_.write("select 'attached' from rdb$database;\n");
    QByteArray output;
    // The marker row can arrive in pieces, so the output is accumulated; each wait allows 30
    // seconds for more data.
    while (!output.contains("attached") && isql_.waitForReadyRead(30000))
        output += isql_.readAll();
    if (!output.contains("attached"))
        throw std::runtime_error("isql-fb did not attach: " + output.toStdString());
}

// Closing standard input lets the session end on its own; it is killed only after 10 seconds
// without finishing.
OpenAttachment::~OpenAttachment()
{
    isql_.closeWriteChannel();
    if (!isql_.waitForFinished(10000)) {
        isql_.kill();
        isql_.waitForFinished(5000);
    }
}

}  // namespace test_support
