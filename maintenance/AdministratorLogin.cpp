#include "AdministratorLogin.h"

namespace maintenance {

AdministratorLogin administratorLogin()
{
    return {QStringLiteral("sysdba"), QStringLiteral("plovercab")};
}

}  // namespace maintenance
