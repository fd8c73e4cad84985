/*
 * While an object of a subclass exists, the static pointer current_ and the table_ of lambdas send
 * every client-library call made through maintenance::ClientApi to that object's pure virtual
 * members. The constructor fills the table, sets current_ and hands the table to
 * ClientApi::overrideForTesting; the destructor withdraws the override and clears the pointer. A
 * subclass scripts the server's replies by implementing the seven calls. Since current_ is a
 * single static, a second live object would take over the routing, and its destruction would also
 * end the routing for the first.
 */
#pragma once

#include "maintenance/ClientApi.h"

// A stand-in for the client library: while an object of a subclass exists, the
// service components call its member functions instead of the library's entry
// points. One exists at a time.
class FakeClientLibrary {
public:
    using ApiStatus = maintenance::ApiStatus;
    using ApiHandle = maintenance::ApiHandle;
    using ApiReserved = maintenance::ApiReserved;

    FakeClientLibrary()
    {
        // Each lambda captures nothing and reaches the object only through current_, so the table
        // holds no pointer to this particular object.
        table_.serviceAttach = [](ApiStatus* status, unsigned short nameLength, const char* name, ApiHandle* handle,
                                  unsigned short blockLength, const char* block) {
            return current_->attach(status, nameLength, name, handle, blockLength, block);
        };
        table_.serviceDetach = [](ApiStatus* status, ApiHandle* handle) { return current_->detach(status, handle); };
        table_.serviceQuery = [](ApiStatus* status, ApiHandle* handle, ApiReserved* reserved, unsigned short sendLength,
                                 const char* send, unsigned short requestLength, const char* request,
                                 unsigned short bufferLength, char* buffer) {
            return current_->query(status, handle, reserved, sendLength, send, requestLength, request, bufferLength,
                                   buffer);
        };
        table_.serviceStart = [](ApiStatus* status, ApiHandle* handle, ApiReserved* reserved,
                                 unsigned short requestLength, const char* request) {
            return current_->start(status, handle, reserved, requestLength, request);
        };
        table_.sqlCode = [](const ApiStatus* status) { return current_->sqlCode(status); };
        table_.interprete = [](char* buffer, ApiStatus** cursor) { return current_->interprete(buffer, cursor); };
        table_.vaxInteger = [](const char* bytes, short length) { return current_->vaxInteger(bytes, length); };
        // current_ is set before the table is handed over, so the first call that gets routed
        // already finds an object to forward to.
        current_ = this;
        maintenance::ClientApi::overrideForTesting(&table_);
    }
    // Virtual, so deleting a subclass through this base still withdraws the override and leaves no
    // pointer to a dead object.
    virtual ~FakeClientLibrary()
    {
        maintenance::ClientApi::overrideForTesting(nullptr);
        current_ = nullptr;
    }
    FakeClientLibrary(const FakeClientLibrary&) = delete;
    FakeClientLibrary& operator=(const FakeClientLibrary&) = delete;

protected:
    virtual ApiStatus attach(ApiStatus* status, unsigned short nameLength, const char* name, ApiHandle* handle,
                             unsigned short blockLength, const char* block) = 0;
    virtual ApiStatus detach(ApiStatus* status, ApiHandle* handle) = 0;
    virtual ApiStatus query(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved, unsigned short sendLength,
                            const char* send, unsigned short requestLength, const char* request,
                            unsigned short bufferLength, char* buffer) = 0;
    virtual ApiStatus start(ApiStatus* status, ApiHandle* handle, ApiReserved* reserved, unsigned short requestLength,
                            const char* request) = 0;
    virtual int sqlCode(const ApiStatus* status) = 0;
    virtual int interprete(char* buffer, ApiStatus** cursor) = 0;
    virtual int vaxInteger(const char* bytes, short length) = 0;

private:
    // A single pointer shared by the whole program, read by the table's lambdas at each call.
    inline static FakeClientLibrary* current_ = nullptr;
    maintenance::ClientApi table_;
};
