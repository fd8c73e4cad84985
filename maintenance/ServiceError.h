#pragma once

#include <QString>
#include <stdexcept>

namespace maintenance {

// The one error type of the service components. Errors the components detect
// themselves carry a fixed French message and codes of 0; errors reported by the
// server carry the server's message, its SQL code and its error code.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString& message, long sqlCode = 0, long serverCode = 0);

    QString message() const { return message_; }
    long sqlCode() const { return sqlCode_; }
    long serverCode() const { return serverCode_; }

private:
    QString message_;
    long sqlCode_;
    long serverCode_;
};

// A server error with SQL code -551 (no permission), raised as its own kind.
class PermissionDeniedError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

}  // namespace maintenance
