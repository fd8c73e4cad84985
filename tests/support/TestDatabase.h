#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace test_support {

// The administrator login that the tool carries and the test server accepts.
inline const QString kAdminUser = QStringLiteral("sysdba");
inline const QString kAdminPassword = QStringLiteral("plovercab");

// This process's environment plus the administrator login, which Firebird's tools
// (isql-fb, gbak, fbsvcmgr) read from ISC_USER and ISC_PASSWORD: every local user
// sees a command line, only the owner a process's environment.
QProcessEnvironment adminLoginEnvironment(const QString& password = kAdminPassword);

// Runs an SQL script with isql-fb through the local server (127.0.0.1:3050) and
// returns what it printed. Throws std::runtime_error when isql reports an error.
QString runIsql(const QString& script, const QString& database = {});

// Creates a real database at `path` (through the server, so the server's user
// owns it) with a table ITEMS of `rows` rows and a small table NOTES.
void createDatabase(const QString& path, int rows, int pageSize = 8192);

// Counts the rows of a table of the database at `path`.
long long countRows(const QString& path, const QString& table = QStringLiteral("ITEMS"));

// The page size of the database at `path`, as the server reports it.
int pageSize(const QString& path);

// Sum of ITEMS.ID, a cheap check that the rows themselves survived.
long long sumOfIds(const QString& path);

}  // namespace test_support
