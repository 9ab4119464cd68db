// The Linux program itself at start-up: on the X display whatever Qt platform is asked for, one
// instance per user and server, and a message with exit status 1 when there is no X display.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/x11/instance_claim.h"
#include "private_x_server.h"
#include "temp_folder.h"
#include "test_process.h"

using wiblet::test_support::TempFolder;
using wiblet::x11::instanceSelectionName;
using wiblet::x11::test::Connection;
using wiblet::x11::test::entry;
using wiblet::x11::test::PrivateXServer;
using wiblet::x11::test::ProcessOptions;
using wiblet::x11::test::TestProcess;

namespace {

// Starts the built program as a child process against a private X server and judges it from
// outside, by its exit status, its standard error and the owner of the instance selection. Each
// Start holds the arguments and environment of one launch, and the fixture's start adds the
// private home folder. The first test expects each launch to fail, the second expects one running
// instance and silent ends for the rest. kSelection is built from this process's user id, which
// the children share.
const std::string kSelection = instanceSelectionName(::getuid());

struct Start {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // besides HOME and XDG_RUNTIME_DIR
};

std::string describe(const Start& start)
{
    return testing::PrintToString(start.arguments) + " " + testing::PrintToString(start.environment);
}

class ProgramTest : public ::testing::Test {
protected:
    // Connection runs inside the test process and finds the cookie through this process's
    // XAUTHORITY. The children do not inherit it; they get it from clientEnvironment.
    void SetUp() override
    {
        ::setenv("XAUTHORITY", server_.authorityFile().c_str(), 1);
        // The program's XDG_RUNTIME_DIR, which must be private.
        std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all);
    }

    // The environment is complete as built here: without an entry from the case the program sees
    // no DISPLAY. The empty last option sends standard error to the pipe that readErrors reads.
    [[nodiscard]] std::unique_ptr<TestProcess> start(const Start& how) const
    {
        std::vector<std::string> environment{entry("HOME", home_.path().string()),
                                             entry("XDG_RUNTIME_DIR", home_.path().string())};
        environment.insert(environment.end(), how.environment.begin(), how.environment.end());
        return std::make_unique<TestProcess>(ProcessOptions{WIBLET_PROGRAM, how.arguments, environment, {}});
    }

    PrivateXServer server_;
    TempFolder home_;
};

}  // namespace

TEST_F(ProgramTest, WithoutAnXDisplayItSaysSoAndEndsWithStatusOne)
{
    // With the server on :5 this is :1005, a number at which no server is expected.
    const std::string absent = ":" + std::to_string(server_.number() + 1000);
    // With these entries the server itself can be reached, so the rows that use them fail only
    // through their -display argument.
    const std::vector<std::string> reachable = server_.clientEnvironment(server_.display());
    const Start starts[] = {
        {{}, {}},
        {{}, {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"}},
        {{}, {"QT_QPA_PLATFORM=offscreen"}},
        {{"-platform", "minimal"}, {}},
        {{"--platform", "nonexistent"}, {}},
        {{}, {"DISPLAY=" + absent}},
        {{"-display", absent}, reachable},
        {{"-display", server_.display() + ".1"}, reachable},  // a screen the server does not have
    };
    for (const Start& how : starts) {
        const auto program = start(how);
        const std::optional<int> status = program->wait();
        // Without a value the program was still running at the deadline, and the lines below must
        // not read the status.
        ASSERT_TRUE(status) << describe(how);
        // The status is the raw one of waitpid: the exit code has to be taken out of it, and only
        // when no signal ended the program.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << describe(how) << ": status " << *status;
        EXPECT_EQ(program->readErrors(), "wiblet: cannot open the X display\n") << describe(how);
    }
}

TEST_F(ProgramTest, RunsOnTheXDisplayWhateverPlatformIsAskedAndOnlyOnce)
{
    // Another spelling of the same display, so the claim must hold per server and not per display
    // string.
    const std::string unixSpelling = "unix:" + std::to_string(server_.number());
    std::vector<std::string> offscreen = server_.clientEnvironment(server_.display());
    offscreen.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<std::string> wayland = server_.clientEnvironment(unixSpelling);
    wayland.emplace_back("QT_QPA_PLATFORM=wayland");
    const Connection watcher(server_.display());
    const Start starts[] = {
        {{}, offscreen},
        {{"-platform", "minimal"}, server_.clientEnvironment(server_.display())},
        {{}, wayland},
    };
    for (const Start& how : starts) {
        const auto first = start(how);
        // The second start must wait for this, or it could claim the selection before the first
        // does.
        ASSERT_TRUE(watcher.waitForOwnership(kSelection, true)) << describe(how) << ": " << first->readErrors();

        // A second start, however it asks, finds the first and ends at once and silently.
        for (const Start& again : starts) {
            const auto second = start(again);
            const std::optional<int> status = second->wait();
            ASSERT_TRUE(status) << describe(how) << " then " << describe(again);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << describe(how) << " then " << describe(again) << ": status " << *status << " "
                << second->readErrors();
        }

        first->signal(SIGTERM);
        ASSERT_TRUE(first->wait());
        // The selection must be free before the next round, or its first program would find an
        // owner and end as a second one.
        ASSERT_TRUE(watcher.waitForOwnership(kSelection, false)) << describe(how);
    }
}
