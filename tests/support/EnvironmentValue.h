#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace test_support {

// Sets an environment variable (or removes it, for a null value) for the life of
// the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        value ? qputenv(name, value) : qunsetenv(name);
    }
    ~EnvironmentValue() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

}  // namespace test_support
