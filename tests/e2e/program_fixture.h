// The fixture of every end-to-end test: a private X server with openbox, the program under test (the Linux
// build, or the Windows build under Wine) copied into a fresh folder, and what the tests ask of the screen.
//
// Each test gets its own X server, its own folder and, for the Windows program, the Wine prefix with a fresh
// wineserver, so that no test can see another test's instance. Everything is stopped in reverse order when
// the test ends, passed or failed.
#pragma once

#include "harness/process.h"
#include "harness/programs.h"
#include "harness/x_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wiblet::e2e {

// Text of a settings file as the platform's profile writer makes it: CRLF lines.
std::string settingsText(const std::vector<std::string>& lines);

// The figure is the "Wiblet" window of the picture's size; the overlay is the one that covers the screen.
bool isFigure(const WindowState& w);
bool isOverlay(const WindowState& w);

class ProgramTest : public ::testing::TestWithParam<ProgramKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ProgramKind kind() const { return GetParam(); }
    [[nodiscard]] Display* display() const { return x_->display(); }
    [[nodiscard]] ProgramCopy& program() { return *copy_; }
    // A further copy of the program in a folder of its own, for tests that start it several times.
    ProgramCopy& freshCopy();

    // Starts the current copy; the process is stopped at the end of the test at the latest.
    ChildProcess& start(const std::vector<std::string>& arguments = {});
    ChildProcess& start(ProgramCopy& copy, const std::vector<std::string>& arguments = {});
    // Stops every started process and waits for their end (a Windows program's single-instance object goes
    // with its process).
    void stopPrograms();

    // Waits for the figure window of the last started process; fails the test and returns nothing when it does
    // not come (the process's exit and log are part of the message).
    std::optional<WindowState> waitForFigure();
    // The first overlay seen within `timeout`, or nothing.
    std::optional<WindowState> waitForOverlay(Clock::duration timeout) const;
    [[nodiscard]] std::vector<WindowState> figures() const;
    [[nodiscard]] std::vector<WindowState> overlays() const;
    [[nodiscard]] std::vector<WindowState> allNamedWindows() const;

    // Waits until the screen shows `picture` in every pixel of the outline at the figure's place; the
    // mismatches of the last look otherwise (empty when it matched).
    std::string waitForPicture(const WindowState& figure, const Picture& picture, Clock::duration timeout);

    [[nodiscard]] std::string logsOfStartedPrograms() const;

private:
    std::unique_ptr<TempDir> scratch_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<WinePrefix> wine_;
    Environment environment_;
    std::vector<std::unique_ptr<ProgramCopy>> copies_;
    ProgramCopy* copy_ = nullptr;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
};

std::string programName(const ::testing::TestParamInfo<ProgramKind>& info);

}  // namespace wiblet::e2e

#define WIBLET_E2E_FOR_BOTH_PROGRAMS(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        Programs, Suite, ::testing::Values(::wiblet::e2e::ProgramKind::Linux, ::wiblet::e2e::ProgramKind::Windows),    \
        ::wiblet::e2e::programName)
