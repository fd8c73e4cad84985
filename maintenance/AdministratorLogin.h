#pragma once

#include <QString>
#include <QStringList>

namespace maintenance {

// The server administrator's login that the tool attaches with.
struct AdministratorLogin {
    QString user;
    QString password;

    // The login items of a service attach request.
    QStringList params() const { return {"user_name=" + user, "password=" + password}; }
    bool operator==(const AdministratorLogin&) const = default;
};

// The installation's login, in this order: the environment's ISC_USER and
// ISC_PASSWORD (the server's own convention), both set; else the login file (two
// lines, "user=NAME" and "password=SECRET"); else the login the tool has always
// carried, so that an installation that uses it keeps working. Throws ServiceError,
// in French, when the login file cannot be read, holds no login, or can be read by
// others than its owner and its group (as ssh refuses such a key file).
AdministratorLogin administratorLogin();

// The login file: $BACKUP_DONNE_LOGIN_FILE, else /etc/backup_donne/login.
QString loginFilePath();

}  // namespace maintenance
