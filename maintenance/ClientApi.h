#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace maintenance {

// The client library's own types, spelled out so that no header needs ibase.h
// (ClientApi.cpp checks them against it).
using ApiStatus = std::intptr_t;
using ApiHandle = std::uint32_t;
using ApiReserved = int;
constexpr int kStatusLength = 20;

// The Services API entry points that the service components use, and the two
// database calls that make an empty database.
struct ClientApi {
    using ServiceAttach = ApiStatus (*)(ApiStatus* status, unsigned short nameLength, const char* name,
                                        ApiHandle* handle, unsigned short blockLength, const char* block);
    using ServiceDetach = ApiStatus (*)(ApiStatus* status, ApiHandle* handle);
    using ServiceQuery = ApiStatus (*)(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved,
                                       unsigned short sendLength, const char* send, unsigned short requestLength,
                                       const char* request, unsigned short bufferLength, char* buffer);
    using ServiceStart = ApiStatus (*)(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved,
                                       unsigned short requestLength, const char* request);
    using SqlCode = int (*)(const ApiStatus* status);
    using Interprete = int (*)(char* buffer, ApiStatus** cursor);
    using VaxInteger = int (*)(const char* bytes, short length);
    using CreateDatabase = ApiStatus (*)(ApiStatus* status, unsigned short nameLength, const char* name,
                                         ApiHandle* handle, unsigned short blockLength, const char* block,
                                         unsigned short dialect);
    using DetachDatabase = ApiStatus (*)(ApiStatus* status, ApiHandle* handle);

    ServiceAttach serviceAttach = nullptr;
    ServiceDetach serviceDetach = nullptr;
    ServiceQuery serviceQuery = nullptr;
    ServiceStart serviceStart = nullptr;
    SqlCode sqlCode = nullptr;
    Interprete interprete = nullptr;
    VaxInteger vaxInteger = nullptr;
    // Only for the cycle's scratch database, whose counts tell what the cycle's own
    // requests add to a database's header on the server at hand.
    CreateDatabase createDatabase = nullptr;
    DetachDatabase detachDatabase = nullptr;

    // The process's table: binds the client library at the first call, and keeps it
    // bound until the process ends. Throws ServiceError when it cannot be bound.
    static const ClientApi& bound();

    // Makes bound() return `fake` instead of the client library; nullptr undoes it.
    static void overrideForTesting(const ClientApi* fake);
};

// A client library loaded with dlopen; unloaded when destroyed.
class ClientLibrary {
public:
    // Loads the first of `fileNames` that the system finds and looks its entry points
    // up. Throws ServiceError naming the first file when none loads, or with the
    // system's report when an entry point is missing.
    explicit ClientLibrary(const std::vector<std::string>& fileNames);
    ~ClientLibrary();
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    const ClientApi& api() const { return api_; }

private:
    void lookUpEntryPoints();

    void* handle_ = nullptr;
    ClientApi api_;
};

// Made ready for one call into the client library: the calling thread's status
// vector, reused by every call of that thread, emptied; and errno cleared, as the
// library's directory scans (the includes of its configuration, read at the first
// attach) go on reading while errno says EINTR without clearing it first, so that an
// EINTR left by an earlier, retried call of the thread would make it spin forever.
ApiStatus* freshStatus();

// True when a call left an error in `status`.
bool callFailed(const ApiStatus* status);

// The server's error held in `status`, ready to throw: a PermissionDeniedError for
// SQL code -551, a ServiceError otherwise.
std::exception_ptr serverError(const ClientApi& api, ApiStatus* status);

}  // namespace maintenance
