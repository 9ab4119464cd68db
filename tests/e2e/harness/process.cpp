// Child processes for the end-to-end harness (see process.h).
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Builds a child's environment, starts it with fork and execve in a process group of its own, and
// follows it until waitpid has reported its end. In ChildProcess, pid_ stays at 0 or above while
// the object owns a child, and status_ is filled once that child is reaped. running() and
// waitExit() both collect the status through reapIfDone() without blocking in waitpid. stop() ends
// the group and gives up pid_ but keeps status_, so the result can still be read afterwards.
// runToEnd() strings these steps together for one command.
extern char** environ;

namespace wiblet::e2e {

Environment Environment::inherited()
{
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        // Splits at the first '=' alone, so "A=b=c" gives the name "A" and the value "b=c"; an
        // entry without '=' is dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env.vars_[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

void Environment::set(const std::string& name, const std::string& value)
{
    vars_[name] = value;
}

void Environment::unset(const std::string& name)
{
    vars_.erase(name);
}

std::optional<std::string> Environment::get(const std::string& name) const
{
    const auto it = vars_.find(name);
    if (it == vars_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> Environment::entries() const
{
    std::vector<std::string> out;
    out.reserve(vars_.size());
    for (const auto& [name, value] : vars_)
        out.push_back(name + "=" + value);
    return out;
}

std::filesystem::path findExecutable(const std::string& name)
{
    // A name with a slash is returned unchecked, so the caller has to test it.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool ExitStatus::exited() const
{
    return WIFEXITED(raw);
}

int ExitStatus::code() const
{
    // A child ended by SIGKILL (9) gives 137, the same as one that exits with 137 itself; exited()
    // tells them apart.
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

std::string ExitStatus::describe() const
{
    if (WIFEXITED(raw))
        return "exit code " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw))
        return std::string("signal ") + ::strsignal(WTERMSIG(raw));
    return "status " + std::to_string(raw);
}

ChildProcess::ChildProcess(const ProcessOptions& options) : logFile_(options.logFile)
{
    if (options.argv.empty())
        throw std::runtime_error("ChildProcess: empty command");
    // The search uses the harness's own PATH, not the one in options.env.
    const auto program = findExecutable(options.argv.front());
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("cannot find the executable '" + options.argv.front() + "'");

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls are made.
    std::vector<std::string> envStrings = options.env.entries();
    std::vector<char*> argv;
    std::vector<char*> envp;
    // The pointers borrow the strings of options.argv and envStrings, so neither may change before
    // execve.
    for (const auto& a : options.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string programPath = program.string();
    const std::string workingDir = options.workingDir.string();
    const std::string logPath = options.logFile.empty() ? std::string("/dev/null") : options.logFile.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        // NOTE: dies with the harness, so a crashed test leaves no X server or program behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the harness died before prctl took effect, no death signal would come; a parent other
        // than the one noted before fork reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        // The signal mask survives fork and execve; a SIGTERM blocked in the harness would
        // otherwise stay blocked in the child and stop() would have to wait out its grace.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Descriptor 3 is filled before the opens below, so they cannot take that number first.
        // dup2 onto itself would leave close-on-exec set, hence the separate case for 3.
        if (options.passFdAs3 >= 0) {
            if (options.passFdAs3 == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else if (::dup2(options.passFdAs3, 3) < 0) {
                ::_exit(127);
            }
        }
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // Opened before chdir, so a relative log path counts from the harness's folder.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // A failure on this side of fork reaches the harness only as exit code 127, not as an
        // exception.
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0)
            ::_exit(127);
        ::execve(programPath.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Also set here, so that a kill of the group right after fork cannot miss the child.
    ::setpgid(pid, pid);
    pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_), logFile_(std::move(other.logFile_))
{
    // Leaves the source without a child, so its destructor signals nothing.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child held so far must end before pid_ is overwritten, or nothing would stop or reap
        // it.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        logFile_ = std::move(other.logFile_);
        other.pid_ = -1;
    }
    return *this;
}

void ChildProcess::reapIfDone()
{
    // A child can be reaped only once, so a known status is never asked for again.
    if (pid_ < 0 || status_)
        return;
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_)
        status_ = ExitStatus{raw};
}

bool ChildProcess::running()
{
    reapIfDone();
    return pid_ >= 0 && !status_;
}

std::optional<ExitStatus> ChildProcess::waitExit(Clock::duration timeout)
{
    if (pid_ < 0)
        return status_;
    pollUntil(
        timeout, [&] { return !running(); }, 10ms);
    return status_;
}

void ChildProcess::stop(Clock::duration grace)
{
    // Besides making a second call harmless, this keeps -pid_ from becoming 1, which is another
    // process.
    if (pid_ < 0)
        return;
    // The group outlives its leader when the leader has children of its own, so it is signalled either way.
    ::kill(-pid_, SIGTERM);
    if (!waitExit(grace)) {
        ::kill(-pid_, SIGKILL);
        int raw = 0;
        if (::waitpid(pid_, &raw, 0) == pid_)
            status_ = ExitStatus{raw};
    }
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

std::string ChildProcess::logTail(std::size_t maxBytes) const
{
    if (logFile_.empty())
        return {};
    std::ifstream in(logFile_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With 2500 bytes and a limit of 2000, the result is "..." and the last 2000 bytes, 2003 in
    // all.
    if (text.size() > maxBytes)
        text = "..." + text.substr(text.size() - maxBytes);
    return text;
}

ExitStatus runToEnd(const ProcessOptions& options, Clock::duration timeout)
{
    ChildProcess child(options);
    if (auto status = child.waitExit(timeout))
        return *status;
    child.stop(1s);
    throw std::runtime_error("'" + options.argv.front() + "' did not end within the deadline");
}

void sleepFor(Clock::duration d)
{
    std::this_thread::sleep_for(d);
}

}  // namespace wiblet::e2e
