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
};

// The login the tool carries.
AdministratorLogin administratorLogin();

}  // namespace maintenance
