// Child processes for the process tests: see test_process.h.
#include "test_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wiblet::x11::test {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a child process with pipes on its standard streams and waits for it with deadlines. The
// constructor makes the pipes, forks and executes the program; the destructor kills and reaps a
// child that has not been waited for. readLine and readOutput share pending_, so what one has read
// but not returned is there for the other. status_ is set once the child is reaped, and from then
// on its process id is no longer used. A closed descriptor is marked by -1, which makes closing it
// again harmless.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The result points into texts, which must outlive it unchanged. execve needs the closing nullptr
// to find the end.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

int millisecondsLeft(Clock::time_point end)
{
    // Never negative, as poll would take that for a wait without end. Less than a whole
    // millisecond counts as 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is there within the deadline into text; false when the descriptor ended.
bool readSome(int fd, std::string& text, Clock::time_point end)
{
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, millisecondsLeft(end));
    // A timeout or an interrupted poll is not the end of the stream; the callers look at the clock
    // and decide.
    if (polled <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // Zero bytes mean that the write end is closed everywhere.
    return got > 0;
}

}  // namespace

TestProcess::TestProcess(const ProcessOptions& options)
{
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of other children. One that held a copy of the
    // input pipe's write end would keep this child from seeing the end of its input. dup2 clears
    // the flag on the copies that become 0, 1 and 2.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    int errorFile = -1;
    if (!options.errorFile.empty()) {
        errorFile = ::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errorFile < 0) {
            throw std::system_error(errno, std::generic_category(), options.errorFile.string());
        }
    }

    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<std::string> argvTexts{options.program.string()};
    argvTexts.insert(argvTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envTexts = options.environment;
    const std::vector<char*> argv = pointers(argvTexts);
    const std::vector<char*> envp = pointers(envTexts);
    // Taken before the fork so that the child can tell whether its parent ended before the death
    // signal was set up; no signal would come for that.
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    // The kernel sends the death signal when the thread that forked ends, not only the whole
    // process, so a child must be started from a thread that outlives it. A group of its own keeps
    // the terminal's Ctrl-C away from the child.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::setpgid(0, 0);
        ::dup2(inputPipe[0], 0);
        ::dup2(outputPipe[1], 1);
        ::dup2(errorFile >= 0 ? errorFile : errorPipe[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The child's ends are closed here: a write end left open in this process would keep the
    // output from ever reporting its end.
    if (errorFile >= 0) {
        ::close(errorFile);
    }
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    // Made non-blocking below, so that readErrors can take what is there while the child still
    // runs. With an error file this pipe stays empty.
    errors_ = errorPipe[0];
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
}

TestProcess::~TestProcess()
{
    // After a successful wait the number may already belong to another process, which must not be
    // killed.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
}

std::optional<std::string> TestProcess::readLine(std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        // Looked at before the deadline, so a line already read is returned even when time is up.
        // From "12\nab" this returns "12" and keeps "ab"; a last line without its newline is left
        // for readOutput.
        if (const auto lineEnd = pending_.find('\n'); lineEnd != std::string::npos) {
            std::string line = pending_.substr(0, lineEnd);
            pending_.erase(0, lineEnd + 1);
            return line;
        }
        if (outputEnded_ || Clock::now() >= end) {
            return std::nullopt;
        }
        outputEnded_ = !readSome(output_, pending_, end);
    }
}

std::optional<std::string> TestProcess::readOutput(std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    while (!outputEnded_) {
        if (Clock::now() >= end) {
            // What was read so far stays in pending_ for a later call.
            return std::nullopt;
        }
        outputEnded_ = !readSome(output_, pending_, end);
    }
    return std::exchange(pending_, {});
}

std::string TestProcess::readErrors()
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Stops at the end of the stream or when nothing is waiting. Called after wait, it gets what
    // the child left in the pipe.
    while (errors_ >= 0 && (got = ::read(errors_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void TestProcess::writeInput(const std::string& text)
{
    // NOTE: the child may be gone already; a write to its closed pipe must fail, not end the
    // test process with SIGPIPE.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    if (input_ >= 0 && pipeSignalIgnored) {
        [[maybe_unused]] const ssize_t written = ::write(input_, text.data(), text.size());
    }
}

void TestProcess::closeInput()
{
    // Lets the child read the end of its input. Later calls of writeInput then do nothing.
    closeFd(input_);
}

void TestProcess::signal(int signalNumber)
{
    if (!status_) {
        ::kill(pid_, signalNumber);
    }
}

std::optional<int> TestProcess::wait(std::chrono::milliseconds deadline)
{
    const Clock::time_point end = Clock::now() + deadline;
    while (!status_) {
        int status = 0;
        // Does not block, so the deadline can be kept by looking again every 5 ms. The clock is
        // checked only after this, so even a deadline of zero looks once.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
        } else if (done < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        } else if (Clock::now() >= end) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    // The stored status is returned again by later calls, since a child can be reaped only once.
    return status_;
}

std::string entry(const std::string& name, const std::string& value)
{
    return name + "=" + value;
}

}  // namespace wiblet::x11::test
