// Whether the X display opens, asked before Qt starts so that a missing one is an error message
// and not Qt's abort.
#include "platform/x11/startup.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "private_x_server.h"

using wiblet::x11::canOpenDisplay;
using wiblet::x11::test::PrivateXServer;

namespace {

// Sets or unsets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ScopedVariable(ScopedVariable&&) = delete;
    ScopedVariable& operator=(ScopedVariable&&) = delete;
    ~ScopedVariable()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(CanOpenDisplay, OpensTheServersDisplaysOnly)
{
    const PrivateXServer server;
    const ScopedVariable authority("XAUTHORITY", server.authorityFile().c_str());
    const std::string n = std::to_string(server.number());
    const std::string absent = ":" + std::to_string(server.number() + 1000);

    struct Case {
        std::optional<std::string> argument;  // nothing: nullptr, so $DISPLAY
        std::optional<std::string> environment;
        bool isOpen;
    };
    const Case cases[] = {
        {":" + n, std::nullopt, true},
        {"unix:" + n, std::nullopt, true},
        {":" + n + ".0", std::nullopt, true},
        {":" + n + ".1", std::nullopt, false},  // the server has one screen
        {std::nullopt, "unix:" + n + ".3", false},
        {std::nullopt, ":" + n, true},
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "", false},
        {std::nullopt, absent, false},
        {absent, ":" + n, false},  // the argument wins over $DISPLAY
        {"", ":" + n, true},       // an empty name is $DISPLAY, to xcb as to Qt
        {"not a display", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const ScopedVariable display("DISPLAY", c.environment ? c.environment->c_str() : nullptr);
        EXPECT_EQ(canOpenDisplay(c.argument ? c.argument->c_str() : nullptr), c.isOpen)
            << "argument " << c.argument.value_or("<none>") << ", DISPLAY " << c.environment.value_or("<unset>");
    }
}

TEST(CanOpenDisplay, RefusesAServerThatLetsNobodyIn)
{
    const PrivateXServer server;
    // A cookie the server does not know.
    const ScopedVariable authority("XAUTHORITY", "/nonexistent/Xauthority");
    EXPECT_FALSE(canOpenDisplay(server.display().c_str()));
}
