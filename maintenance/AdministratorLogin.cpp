/*
 * Finds the administrator login in the environment, then in a login file, and otherwise falls back
 * to the built-in one. A login file that exists but cannot be read, is not a regular file, is open
 * to others or lacks a user or password is refused with a ServiceError. Only a file that does not
 * exist (ENOENT) moves on to the built-in login.
 */
#include "AdministratorLogin.h"

#include "ServiceError.h"
#include "platform/SystemText.h"

#include <QByteArray>

#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace maintenance {
namespace {

const char* const kDefaultLoginFile = "/etc/backup_donne/login";
const char* const kUnreadable = "Impossible de lire le fichier d'identifiant %1 : %2. Vérifiez que vous faites partie "
                                "de son groupe, puis relancez.";
const char* const kOpenToOthers =
    "Le fichier d'identifiant %1 peut être lu par tous les utilisateurs : réservez-le à son propriétaire et à son "
    "groupe (chmod 640 %1), puis relancez.";
const char* const kNoLogin =
    "Le fichier d'identifiant %1 ne contient pas d'identifiant : il doit tenir deux lignes, « user=NOM » et "
    "« password=MOT DE PASSE ».";
// Any permission for others, even execute alone, gets the file refused.
constexpr mode_t kOthersBits = S_IRWXO;
// Only one read of at most this many bytes is made; content beyond it is not seen.
constexpr qsizetype kLargestFile = 4096;

using platform::text;

[[noreturn]] void refuse(const char* message, const QString& path, const QString& reason = {})
{
    throw ServiceError(text(message).arg(path, reason));
}

// Reached only when the environment lacks one of the two variables and no login file exists.
AdministratorLogin carriedLogin()
{
    return {QStringLiteral("sysdba"), QStringLiteral("plovercab")};
}

std::optional<AdministratorLogin> environmentLogin()
{
    const QString user = qEnvironmentVariable("ISC_USER");
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    // Both variables must be non-empty; one alone is ignored and the login file is tried.
    if (user.isEmpty() || password.isEmpty())
        return std::nullopt;
    return AdministratorLogin{user, password};
}

// The file's bytes; none when there is no such file. The mode is read from the file
// that was opened, not from its name.
std::optional<QByteArray> loginFileContent(const QString& path)
{
    // O_NONBLOCK keeps open() from waiting on a FIFO at that path; the S_ISREG check below then
    // refuses it.
    const int file = ::open(platform::encodeSystemText(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a missing file counts as absent; a permission error or any other failure is refused
    // with the system's reason.
    if (file < 0 && errno == ENOENT)
        return std::nullopt;
    if (file < 0)
        refuse(kUnreadable, path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    // A path that is a directory, FIFO or device is reported as holding no login.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        refuse(kNoLogin, path);
    }
    if (status.st_mode & kOthersBits) {
        ::close(file);
        refuse(kOpenToOthers, path);
    }
    QByteArray content(kLargestFile, '\0');
    const ssize_t size = ::read(file, content.data(), content.size());
    ::close(file);
    if (size < 0)
        refuse(kUnreadable, path, QString::fromLocal8Bit(std::strerror(errno)));
    content.truncate(size);
    return content;
}

AdministratorLogin parsedLogin(const QByteArray& content, const QString& path)
{
    AdministratorLogin login;
    // A later line overrides an earlier one with the same key, a trailing \r is dropped and other
    // lines are ignored; values are kept exactly, blanks included, so "password= x" gives " x".
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("user="))
            login.user = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("password="))
            login.password = QString::fromUtf8(line.mid(9));
    }
    if (login.user.isEmpty() || login.password.isEmpty())
        refuse(kNoLogin, path);
    return login;
}

}  // namespace

QString loginFilePath()
{
    const QString chosen = qEnvironmentVariable("BACKUP_DONNE_LOGIN_FILE");
    // An empty variable counts as unset.
    return chosen.isEmpty() ? text(kDefaultLoginFile) : chosen;
}

AdministratorLogin administratorLogin()
{
    if (const std::optional<AdministratorLogin> fromEnvironment = environmentLogin())
        return *fromEnvironment;
    const QString path = loginFilePath();
    if (const std::optional<QByteArray> content = loginFileContent(path))
        return parsedLogin(*content, path);
    return carriedLogin();
}

}  // namespace maintenance
