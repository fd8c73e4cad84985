/*
 * Loads the client library at run time and reports its errors. ClientApi::bound loads one
 * ClientLibrary per process on first use. That constructor dlopens the first file name that loads
 * and fills the table of function pointers with dlsym; a table set by overrideForTesting is
 * returned instead when present. Before each call a caller takes a status vector from freshStatus,
 * tests it afterwards with callFailed and turns a failure into an exception with serverError. The
 * static_asserts stop the build when a type or signature in the header no longer matches ibase.h.
 */
#include "ClientApi.h"

#include "ServiceError.h"
#include "platform/SystemText.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

#include <ibase.h>

namespace maintenance {

static_assert(std::is_same_v<ApiStatus, ISC_STATUS>);
static_assert(std::is_same_v<ApiHandle, isc_svc_handle>);
static_assert(std::is_same_v<ApiReserved, isc_resv_handle>);
static_assert(kStatusLength == ISC_STATUS_LENGTH);
static_assert(std::is_same_v<ClientApi::ServiceAttach, decltype(&isc_service_attach)>);
static_assert(std::is_same_v<ClientApi::ServiceDetach, decltype(&isc_service_detach)>);
static_assert(std::is_same_v<ClientApi::ServiceQuery, decltype(&isc_service_query)>);
static_assert(std::is_same_v<ClientApi::ServiceStart, decltype(&isc_service_start)>);
static_assert(std::is_same_v<ClientApi::SqlCode, decltype(&isc_sqlcode)>);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static_assert(std::is_same_v<ClientApi::Interprete, decltype(&isc_interprete)>);
#pragma GCC diagnostic pop
static_assert(std::is_same_v<ClientApi::VaxInteger, decltype(&isc_vax_integer)>);
static_assert(std::is_same_v<ApiHandle, isc_db_handle>);
// Firebird 4's header declares the lengths and the dialect unsigned, Firebird 3's
// signed: either way 16-bit integers, passed alike.
using CreateDatabaseOfFirebird3 = ApiStatus (*)(ApiStatus*, short, const char*, ApiHandle*, short, const char*, short);
// isc_create_database is accepted with either signedness of its 16-bit lengths and dialect, since
// both pass the same way.
static_assert(
    std::is_same_v<
        ClientApi::CreateDatabase,
        decltype(&isc_create_database)> || std::is_same_v<CreateDatabaseOfFirebird3, decltype(&isc_create_database)>);
static_assert(std::is_same_v<ClientApi::DetachDatabase, decltype(&isc_detach_database)>);

namespace {

const char* const kLibraryMissing = "La bibliothèque InterBase %1 est introuvable dans le chemin. "
                                    "Installez InterBase pour utiliser cette fonctionnalité";
// Each piece isc_interprete writes lands in this buffer; strnlen caps a piece at one byte less, so
// an unterminated piece is still read within bounds.
constexpr int kInterpreteBufferSize = 20480;
constexpr int kPermissionDeniedSqlCode = -551;

const ClientApi* fakeApi = nullptr;

template <typename Function>
void lookUp(void* library, const char* name, Function& entryPoint)
{
    // Clears any earlier report so that the one read after a failed dlsym belongs to this lookup;
    // without a report the entry point's name is thrown instead.
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* report = dlerror();
        throw ServiceError(platform::decodeSystemText(report ? report : name));
    }
    entryPoint = reinterpret_cast<Function>(address);
}

}  // namespace

const ClientApi& ClientApi::bound()
{
    // A table set for testing wins, and the library is then never loaded.
    if (fakeApi)
        return *fakeApi;
    // A function-local static is built once, even with several threads; if its constructor throws,
    // the next call to bound() tries to load again.
    static const ClientLibrary library({"libfbclient.so.2", "libfbclient.so"});
    return library.api();
}

void ClientApi::overrideForTesting(const ClientApi* fake)
{
    fakeApi = fake;
}

ClientLibrary::ClientLibrary(const std::vector<std::string>& fileNames)
{
    for (const std::string& fileName : fileNames) {
        // RTLD_NOW resolves every symbol at load time, so a library with a missing dependency
        // fails here rather than at its first call.
        handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            break;
    }
    if (!handle_) {
        // The error names only the first candidate; an empty list gives an empty name.
        const QString firstName = fileNames.empty() ? QString() : QString::fromStdString(fileNames.front());
        throw ServiceError(QString::fromUtf8(kLibraryMissing).arg(firstName));
    }
    try {
        lookUpEntryPoints();
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

ClientLibrary::~ClientLibrary()
{
    dlclose(handle_);
}

void ClientLibrary::lookUpEntryPoints()
{
    lookUp(handle_, "isc_service_attach", api_.serviceAttach);
    lookUp(handle_, "isc_service_detach", api_.serviceDetach);
    lookUp(handle_, "isc_service_query", api_.serviceQuery);
    lookUp(handle_, "isc_service_start", api_.serviceStart);
    lookUp(handle_, "isc_sqlcode", api_.sqlCode);
    lookUp(handle_, "isc_interprete", api_.interprete);
    lookUp(handle_, "isc_vax_integer", api_.vaxInteger);
    lookUp(handle_, "isc_create_database", api_.createDatabase);
    lookUp(handle_, "isc_detach_database", api_.detachDatabase);
}

ApiStatus* freshStatus()
{
    // One vector per thread, reused by each of its calls; the fill empties what the previous call
    // left.
    thread_local ApiStatus status[kStatusLength] = {};
    std::fill(status, status + kStatusLength, 0);
    errno = 0;
    return status;
}

bool callFailed(const ApiStatus* status)
{
    // A zeroed vector reads as success: status[0] must be isc_arg_gds and status[1] a nonzero
    // error code.
    return status[0] == isc_arg_gds && status[1] != 0;
}

std::exception_ptr serverError(const ClientApi& api, ApiStatus* status)
{
    // The SQL code and the server code are read before interprete moves the cursor through the
    // vector.
    const long sqlCode = api.sqlCode(status);
    const long serverCode = long(status[1]);

    std::vector<char> buffer(kInterpreteBufferSize, '\0');
    QString message;
    ApiStatus* cursor = status;
    // Each call writes the next message piece and advances the cursor, returning a positive length
    // while pieces remain. Pieces are joined with CRLF unless the text so far already ends with a
    // newline.
    while (api.interprete(buffer.data(), &cursor) > 0) {
        const auto length = strnlen(buffer.data(), kInterpreteBufferSize - 1);
        if (!message.isEmpty() && !message.endsWith(QLatin1Char('\n')))
            message += QStringLiteral("\r\n");
        message += platform::decodeSystemText(QByteArrayView(buffer.data(), qsizetype(length)));
    }
    // A single trailing full stop is dropped, so the message ends without one.
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);

    if (sqlCode == kPermissionDeniedSqlCode)
        return std::make_exception_ptr(PermissionDeniedError(message, sqlCode, serverCode));
    return std::make_exception_ptr(ServiceError(message, sqlCode, serverCode));
}

}  // namespace maintenance
