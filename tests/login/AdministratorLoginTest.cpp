/*
 * Tests where administratorLogin finds the administrator login. The environment wins, but only
 * when both ISC_USER and ISC_PASSWORD are set. Otherwise the file named by BACKUP_DONNE_LOGIN_FILE
 * is read, and when that file does not exist the carried login is used. A file that others can
 * read, or one without a password, is refused with a ServiceError whose message names the file.
 */
#include "maintenance/AdministratorLogin.h"
#include "maintenance/ServiceError.h"

#include "support/EnvironmentValue.h"
#include "support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>

using maintenance::AdministratorLogin;
using maintenance::administratorLogin;
using test_support::EnvironmentValue;

namespace {

const AdministratorLogin kCarried{"sysdba", "plovercab"};

struct Case {
    const char* name;
    const char* user;      // ISC_USER, null when unset
    const char* password;  // ISC_PASSWORD, null when unset
    const char* file;      // the login file's content, null when there is none
    // Applied only when the case writes a file.
    QFile::Permissions permissions;
    std::optional<AdministratorLogin> expected;  // none when the login is refused
};

// Owner read and write plus group read are accepted. Adding ReadOther gets the file refused.
const QFile::Permissions kOwnerAndGroup = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;

// The CRLF case shows that keys may come in any order, that line ends are removed, and that a
// value keeps its spaces and any '=' after the first one: "password=p w=1" gives "p w=1".
const Case kCases[] = {
    {"the environment first", "admin", "from-env", "user=other\npassword=from-file\n", kOwnerAndGroup,
     AdministratorLogin{"admin", "from-env"}},
    {"half an environment is no login", "admin", nullptr, "user=other\npassword=from-file\n", kOwnerAndGroup,
     AdministratorLogin{"other", "from-file"}},
    {"the file, its line ends as written", nullptr, nullptr, "password=p w=1\r\nuser=SYSDBA\r\n", kOwnerAndGroup,
     AdministratorLogin{"SYSDBA", "p w=1"}},
    {"no file: the carried login", nullptr, nullptr, nullptr, {}, kCarried},
    {"a file others can read", nullptr, nullptr, "user=a\npassword=b\n", kOwnerAndGroup | QFile::ReadOther,
     std::nullopt},
    {"a file without a password", nullptr, nullptr, "user=a\n", kOwnerAndGroup, std::nullopt},
};

TEST(AdministratorLogin, ComesFromTheEnvironmentThenTheLoginFileThenTheCarriedOne)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder. The variable points at "login" there even when no file is
        // written, which is how the missing-file case reaches the carried login.
        const test_support::TempFolder folder;
        const QString path = folder.file("login");
        if (c.file) {
            test_support::writeFile(path, c.file);
            QFile::setPermissions(path, c.permissions);
        }
        const EnvironmentValue file("BACKUP_DONNE_LOGIN_FILE", path.toUtf8().constData());
        const EnvironmentValue user("ISC_USER", c.user);
        const EnvironmentValue password("ISC_PASSWORD", c.password);

        if (c.expected) {
            const AdministratorLogin found = administratorLogin();
            EXPECT_EQ(found.user, c.expected->user);
            EXPECT_EQ(found.password, c.expected->password);
        } else {
            try {
                administratorLogin();
                ADD_FAILURE() << "the login was taken";
            } catch (const maintenance::ServiceError& error) {
                EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
            }
        }
    }
}

}  // namespace
