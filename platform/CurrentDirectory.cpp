/*
 * Reads the current directory and resolves folder paths through the C library, converting between
 * system bytes and QString.
 */
#include "CurrentDirectory.h"

#include "SystemText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const char* const kNoCurrentDirectory = "Dossier courant inaccessible : ";

}  // namespace

QString currentDirectory()
{
    std::vector<char> buffer(256);
    // ERANGE means the buffer is too short: it doubles (256, 512, 1024...) until the path fits.
    // Any other error throws.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw std::runtime_error(kNoCurrentDirectory + std::string(std::strerror(errno)));
        buffer.resize(buffer.size() * 2);
    }
    return decodeSystemText(buffer.data());
}

QString existingFolder(const QString& path)
{
    // Given a null buffer, realpath allocates the result, and the unique_ptr frees it with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(encodeSystemText(path).constData(), nullptr),
                                                               &std::free);
    struct stat status {};
    if (!resolved || ::stat(resolved.get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    return decodeSystemText(resolved.get());
}

}  // namespace platform
