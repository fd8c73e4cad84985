#include "CurrentDirectory.h"

#include "SystemText.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace platform {

QString currentDirectory()
{
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw std::runtime_error(std::string("Dossier courant inaccessible : ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return decodeSystemText(buffer.data());
}

}  // namespace platform
