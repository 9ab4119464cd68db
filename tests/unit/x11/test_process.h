// Child processes for the Linux program's process tests: started with exactly the environment
// given, stdin and stdout on pipes, stderr on a pipe or in a file.
//
// Limits: Linux only. A child dies with the test process (PR_SET_PDEATHSIG), so an X server or a
// program never outlives a crashed test. The deadlines are guards against a hang, never measures.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace wiblet::x11::test {

using namespace std::chrono_literals;

struct ProcessOptions {
    std::filesystem::path program;
    std::vector<std::string> arguments;    // after the program's name
    std::vector<std::string> environment;  // "NAME=value", the child's whole environment
    std::filesystem::path errorFile;       // stderr goes here when set, else to a pipe
};

class TestProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit TestProcess(const ProcessOptions& options);
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    TestProcess(TestProcess&&) = delete;
    TestProcess& operator=(TestProcess&&) = delete;
    // Kills the child with SIGKILL and reaps it when it still runs.
    ~TestProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The next line of its stdout, without the line break; nothing when stdout closed first or
    // the deadline passed.
    std::optional<std::string> readLine(std::chrono::milliseconds deadline = 20s);
    // All of its stdout up to its end; nothing when the deadline passed first.
    std::optional<std::string> readOutput(std::chrono::milliseconds deadline = 20s);
    // What it wrote to the stderr pipe so far (after it ended: all of it).
    std::string readErrors();
    void writeInput(const std::string& text);
    void closeInput();
    void signal(int signalNumber);
    // Its wait status (as waitpid gives it) once it has ended; nothing when the deadline passed.
    std::optional<int> wait(std::chrono::milliseconds deadline = 20s);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;  // read from stdout, not yet handed out
    bool outputEnded_ = false;
};

// The environment entry "NAME=value".
std::string entry(const std::string& name, const std::string& value);

}  // namespace wiblet::x11::test
