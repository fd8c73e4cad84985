#include "TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <stdexcept>

namespace test_support {
namespace {

QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace("'", "''");
    return "'" + escaped + "'";
}

QString connectionString(const QString& path) { return "localhost:" + path; }

long long singleNumber(const QString& output)
{
    const auto match = QRegularExpression(R"((-?\d+)\s*$)").match(output.trimmed());
    if (!match.hasMatch())
        throw std::runtime_error("no number in isql output: " + output.toStdString());
    return match.captured(1).toLongLong();
}

long long queryNumber(const QString& path, const QString& select)
{
    return singleNumber(runIsql("set heading off;\n" + select + ";\n", connectionString(path)));
}

}  // namespace

QProcessEnvironment adminLoginEnvironment(const QString& password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_USER", kAdminUser);
    environment.insert("ISC_PASSWORD", password);
    return environment;
}

QString runIsql(const QString& script, const QString& database)
{
    QStringList arguments{"-q", "-b"};
    if (!database.isEmpty())
        arguments << database;
    QProcess isql;
    isql.setProcessEnvironment(adminLoginEnvironment());
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start("isql-fb", arguments);
    isql.write(script.toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(300000))
        throw std::runtime_error("isql-fb did not finish");
    const QString output = QString::fromUtf8(isql.readAll());
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        throw std::runtime_error("isql-fb failed: " + output.toStdString());
    return output;
}

void createDatabase(const QString& path, int rows, int pageSize)
{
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
    return queryNumber(path, "select coalesce(sum(ID), 0) from ITEMS");
}

}  // namespace test_support
