// Child processes for the end-to-end harness: environment building, start with a log file, waiting with a
// deadline and stopping a whole process group.
//
// Limits: POSIX (Linux) only. Every child leads its own process group and is killed when the harness process
// dies (PR_SET_PDEATHSIG), so an X server or a program never outlives a crashed test. Daemons that a child
// detaches on purpose (wineserver) are not covered by that; the Wine helper stops those itself.
#pragma once

#include "temp_folder.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wiblet::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A set of environment variables for a child, built from this process's own and then adjusted.
class Environment {
public:
    static Environment inherited();

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    [[nodiscard]] std::optional<std::string> get(const std::string& name) const;
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string> vars_;
};

// Full path of an executable found on PATH (or the name itself when it already holds a slash); empty if none.
[[nodiscard]] std::filesystem::path findExecutable(const std::string& name);

struct ProcessOptions {
    std::vector<std::string> argv;  // argv[0] is resolved on PATH
    Environment env = Environment::inherited();
    std::filesystem::path workingDir;  // empty: the harness's own
    std::filesystem::path logFile;     // stdout and stderr are appended here; empty: /dev/null
    int passFdAs3 = -1;                // handed to the child as descriptor 3 (Xvfb -displayfd 3)
};

// The exit of a child as waitpid reported it.
struct ExitStatus {
    int raw = 0;
    [[nodiscard]] bool exited() const;
    [[nodiscard]] int code() const;  // exit code, or 128 + signal number
    [[nodiscard]] std::string describe() const;
};

class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be found or started.
    explicit ChildProcess(const ProcessOptions& options);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running();
    // Waits up to `timeout` for the child to end; the status once it has.
    std::optional<ExitStatus> waitExit(Clock::duration timeout);
    // SIGTERM to the whole group, then SIGKILL after `grace`; reaps the child. Idempotent.
    void stop(Clock::duration grace = 2s);
    [[nodiscard]] const std::filesystem::path& logFile() const { return logFile_; }
    // The last `maxBytes` of the log, for failure messages.
    [[nodiscard]] std::string logTail(std::size_t maxBytes = 2000) const;

private:
    void reapIfDone();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::filesystem::path logFile_;
};

// Runs a command to its end (with a deadline, then kills it) and returns its status.
ExitStatus runToEnd(const ProcessOptions& options, Clock::duration timeout);

// A fresh private folder removed with everything in it on destruction.
using TempDir = test_support::TempFolder;

// Polls `condition` every `interval` until it holds or `timeout` has passed; true when it held.
template <class Condition>
bool pollUntil(Clock::duration timeout, Condition&& condition, Clock::duration interval = 20ms);

void sleepFor(Clock::duration d);

template <class Condition> bool pollUntil(Clock::duration timeout, Condition&& condition, Clock::duration interval)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        sleepFor(interval);
    }
}

}  // namespace wiblet::e2e
