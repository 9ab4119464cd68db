// Start-up benchmark of the two programs: the time from starting the process to a viewable figure window cut
// to its 34-band outline, and the peak memory (VmHWM) of the program's process a few seconds in.
//
// Runs on a private Xvfb + openbox like the end-to-end tests, each program from a fresh copy in a fresh folder.
// The Windows program runs under Wine after one unmeasured warm-up start (Wine's own services come up on the
// first start of a prefix); its memory is that of the process that runs Wiblet.exe, not of Wine's services.
//
// Usage: wiblet_startup_bench [--runs-linux N] [--runs-windows N] [--only linux|windows]
// Prints a plain table. Not a test: it never fails on a figure, only when a program cannot be run at all.
#include "harness/process.h"
#include "harness/programs.h"
#include "harness/x_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace wiblet::e2e {
namespace {

struct Result {
    std::string program;
    std::string note;               // why there are no figures, when there are none
    std::vector<double> startupMs;  // one per measured run
    std::vector<long> peakKiB;      // one per measured run
};

std::optional<long> statusField(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return std::nullopt;
}

std::string commandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The peak memory of the process that runs the program: the started process itself, or (should Wine hand the
// program to another process) the member of its process group whose command line names the program.
std::optional<long> programPeakKiB(pid_t started, const std::string& fileName)
{
    std::optional<long> best;
    if (commandLine(started).find(fileName) != std::string::npos)
        best = statusField(started, "VmHWM");
    if (best)
        return best;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return std::nullopt;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0 || ::getpgid(pid) != started)
            continue;
        if (commandLine(pid).find(fileName) == std::string::npos)
            continue;
        if (const auto hwm = statusField(pid, "VmHWM"))
            best = std::max(best.value_or(0), *hwm);
    }
    ::closedir(proc);
    return best;
}

bool shapedFigureShown(Display* d)
{
    for (const auto& w : findViewableWindows(d, "Wiblet")) {
        if (w.width != kFigureWidth || w.height != kFigureHeight)
            continue;
        const auto shape = boundingShape(d, w.id);
        if (shape && *shape == figureOutline())
            return true;
    }
    return false;
}

// One start: milliseconds to the shaped figure and the peak memory 3 s after the start.
std::optional<std::pair<double, long>> measureOnce(const ProgramUnderTest& program, Display* d, const Environment& env,
                                                   const std::filesystem::path& dir, int run, const WinePrefix* wine)
{
    ProgramCopy copy(program, dir / ("run-" + std::to_string(run)), env, dir);
    const auto started = Clock::now();
    ChildProcess process = copy.start();
    const bool shown = pollUntil(
        startupDeadline(program.kind), [&] { return shapedFigureShown(d); }, 1ms);
    const auto shownAt = Clock::now();
    if (!shown) {
        std::cerr << kindName(program.kind) << ": no shaped figure within the deadline\n" << process.logTail();
        return std::nullopt;
    }
    sleepFor(started + 3s - Clock::now());
    const auto peak = programPeakKiB(process.pid(), program.fileName);
    process.stop();
    if (wine != nullptr) {
        // Only the program ends here; Wine's services stay up as they would on a user's desktop.
        pollUntil(10s, [&] { return !shapedFigureShown(d); });
    }
    return std::pair{std::chrono::duration<double, std::milli>(shownAt - started).count(), peak.value_or(-1)};
}

Result measure(ProgramKind kind, int runs)
{
    const ProgramUnderTest program = configuredProgram(kind);
    Result result{program.fileName, {}, {}, {}};
    if (const auto problem = program.problem(); !problem.empty()) {
        result.note = problem;
        return result;
    }
    TempDir dir("wiblet-startup-bench");
    XServer x(dir.path());
    Environment env = x.clientEnvironment();
    std::unique_ptr<WinePrefix> wine;
    if (kind == ProgramKind::Windows) {
        wine = std::make_unique<WinePrefix>(env, dir.path());
        env = wine->environment(env);
    }
    // The first start warms the file cache (and brings up Wine's services); it is not counted.
    if (!measureOnce(program, x.display(), env, dir.path(), 0, wine.get())) {
        result.note = "the program did not show its figure";
        return result;
    }
    for (int run = 1; run <= runs; ++run) {
        if (const auto m = measureOnce(program, x.display(), env, dir.path(), run, wine.get())) {
            result.startupMs.push_back(m->first);
            result.peakKiB.push_back(m->second);
        }
    }
    return result;
}

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printTable(const std::vector<Result>& results)
{
    std::printf("%-12s %5s %12s %10s %10s %16s\n", "program", "runs", "median ms", "min ms", "max ms",
                "peak VmHWM MiB");
    for (const auto& r : results) {
        if (r.startupMs.empty()) {
            std::printf("%-12s %5d   not measured: %s\n", r.program.c_str(), 0, r.note.c_str());
            continue;
        }
        const auto [lo, hi] = std::minmax_element(r.startupMs.begin(), r.startupMs.end());
        std::printf("%-12s %5zu %12.1f %10.1f %10.1f %16.1f\n", r.program.c_str(), r.startupMs.size(),
                    median(r.startupMs), *lo, *hi, static_cast<double>(median(r.peakKiB)) / 1024.0);
    }
}

int parseCount(const char* text)
{
    const long n = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp(n, 1L, 1000L));
}

}  // namespace
}  // namespace wiblet::e2e

int main(int argc, char** argv)
{
    using namespace wiblet::e2e;
    int runsLinux = 10;
    int runsWindows = 5;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs-linux" && i + 1 < argc) {
            runsLinux = parseCount(argv[++i]);
        } else if (arg == "--runs-windows" && i + 1 < argc) {
            runsWindows = parseCount(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--runs-linux N] [--runs-windows N] [--only linux|windows]\n";
            return 2;
        }
    }
    std::vector<Result> results;
    try {
        if (only.empty() || only == "linux")
            results.push_back(measure(ProgramKind::Linux, runsLinux));
        if (only.empty() || only == "windows")
            results.push_back(measure(ProgramKind::Windows, runsWindows));
    } catch (const std::exception& e) {
        std::cerr << "start-up benchmark: " << e.what() << "\n";
        return 1;
    }
    printTable(results);
    const bool any = std::any_of(results.begin(), results.end(), [](const Result& r) { return !r.startupMs.empty(); });
    return any ? 0 : 1;
}
