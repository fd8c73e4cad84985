/*
 * Turns an exception into text for the user. errorMessage rethrows the error and recurses into any
 * std::nested_exception, so the innermost non-empty message wins. It prefers a ServiceError's own
 * message over what(). withFullStop appends a full stop by character code.
 */
#include "ErrorMessage.h"

#include "ServiceError.h"

namespace maintenance {
namespace {

QString ownMessage(const std::exception& error)
{
    if (const auto* serviceError = dynamic_cast<const ServiceError*>(&error))
        return serviceError->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

QString errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& outer) {
        try {
            std::rethrow_if_nested(outer);
        } catch (...) {
            const QString inner = errorMessage(std::current_exception());
            if (!inner.isEmpty())
                return inner;
        }
        return ownMessage(outer);
    } catch (...) {
    }
    return {};
}

QString withFullStop(const QString& message)
{
    // "Erreur" ends in 'r', after '.', and gains a full stop; a message ending in ')' or '!' comes
    // before '.' and is left as it is.
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

}  // namespace maintenance
