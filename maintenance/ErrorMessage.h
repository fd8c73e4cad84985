#pragma once

#include <QString>
#include <exception>

namespace maintenance {

// The message of an error for the user: that of the innermost nested error when
// it is not empty, otherwise the error's own. Empty for errors of unknown kind.
QString errorMessage(const std::exception_ptr& error);

// A message as an error box shows it: a full stop is appended when the message is
// not empty and its last character comes after "." in code order.
QString withFullStop(const QString& message);

}  // namespace maintenance
