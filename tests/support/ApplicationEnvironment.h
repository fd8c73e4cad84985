#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace test_support {

// One application object of the given kind for the whole run, made before the
// first test and gone before the program's own statics are torn down.
template <typename App>
class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(std::string name) : name_(std::move(name)) {}

    void SetUp() override { application_ = std::make_unique<App>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {name_.data(), nullptr};
    std::unique_ptr<App> application_;
};

// Registers the application object of a test program; `name` is its argv[0].
template <typename App>
::testing::Environment* addApplicationEnvironment(const char* name)
{
    return ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<App>(name));
}

}  // namespace test_support
