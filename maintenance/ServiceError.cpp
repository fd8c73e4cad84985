/*
 * Keeps the message both as a QString and as the runtime_error text.
 */
#include "ServiceError.h"

namespace maintenance {

ServiceError::ServiceError(const QString& message, long sqlCode, long serverCode)
    : std::runtime_error(message.toStdString()), message_(message), sqlCode_(sqlCode), serverCode_(serverCode)
{
}

}  // namespace maintenance
