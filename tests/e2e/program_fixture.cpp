// The fixture of the end-to-end tests (see program_fixture.h).
#include "program_fixture.h"

#include <iostream>
#include <sstream>

namespace wiblet::e2e {

std::string settingsText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

bool isFigure(const WindowState& w)
{
    return w.width == kFigureWidth && w.height == kFigureHeight;
}

bool isOverlay(const WindowState& w)
{
    return w.width == XServer::kScreenWidth && w.height == XServer::kScreenHeight;
}

std::string programName(const ::testing::TestParamInfo<ProgramKind>& info)
{
    return kindName(info.param);
}

void ProgramTest::SetUp()
{
    const ProgramUnderTest program = configuredProgram(kind());
    // A program that is not there is a failure, never a skip: a green run must mean both programs were tested.
    const std::string problem = program.problem();
    ASSERT_TRUE(problem.empty()) << problem;

    scratch_ = std::make_unique<TempDir>("wiblet-e2e");
    std::filesystem::create_directories(scratch_->path() / "logs");
    x_ = std::make_unique<XServer>(scratch_->path() / "logs");
    environment_ = x_->clientEnvironment();
    // NOTE: a private runtime folder per test keeps per-user, per-display locks of one test away from others.
    const auto runtime = scratch_->path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment_.set("XDG_RUNTIME_DIR", runtime.string());
    if (kind() == ProgramKind::Windows) {
        wine_ = std::make_unique<WinePrefix>(environment_, scratch_->path() / "logs");
        environment_ = wine_->environment(environment_);
    }
    copy_ = &freshCopy();
}

void ProgramTest::TearDown()
{
    if (HasFailure())
        std::cerr << logsOfStartedPrograms();
    processes_.clear();
    wine_.reset();
    x_.reset();
    copies_.clear();
    scratch_.reset();
}

ProgramCopy& ProgramTest::freshCopy()
{
    const auto folder = scratch_->path() / ("program-" + std::to_string(copies_.size() + 1));
    copies_.push_back(
        std::make_unique<ProgramCopy>(configuredProgram(kind()), folder, environment_, scratch_->path() / "logs"));
    return *copies_.back();
}

ChildProcess& ProgramTest::start(const std::vector<std::string>& arguments)
{
    return start(*copy_, arguments);
}

ChildProcess& ProgramTest::start(ProgramCopy& copy, const std::vector<std::string>& arguments)
{
    copy_ = &copy;
    processes_.push_back(std::make_unique<ChildProcess>(copy.start(arguments)));
    return *processes_.back();
}

void ProgramTest::stopPrograms()
{
    for (auto& p : processes_)
        p->stop();
}

std::optional<WindowState> ProgramTest::waitForFigure()
{
    std::optional<WindowState> found;
    ChildProcess* process = processes_.empty() ? nullptr : processes_.back().get();
    const bool came = pollUntil(
        startupDeadline(kind()),
        [&] {
            for (const auto& w : figures())
                found = w;
            return found.has_value() || (process != nullptr && !process->running());
        },
        10ms);
    if (!found) {
        std::ostringstream why;
        why << "no viewable " << kFigureWidth << "x" << kFigureHeight << " window named \"Wiblet\" appeared";
        if (process != nullptr && !process->running()) {
            why << "; the program ended with " << process->waitExit(0s)->describe();
        } else if (!came) {
            why << " within " << std::chrono::duration_cast<std::chrono::seconds>(startupDeadline(kind())).count()
                << " s";
        }
        why << "\nwindows named \"Wiblet\":";
        for (const auto& w : allNamedWindows())
            why << "\n  " << describe(w);
        ADD_FAILURE() << why.str();
    }
    return found;
}

std::optional<WindowState> ProgramTest::waitForOverlay(Clock::duration timeout) const
{
    std::optional<WindowState> found;
    pollUntil(timeout, [&] {
        const auto shown = overlays();
        if (!shown.empty())
            found = shown.front();
        return found.has_value();
    });
    return found;
}

std::vector<WindowState> ProgramTest::allNamedWindows() const
{
    return findViewableWindows(display(), "Wiblet");
}

std::vector<WindowState> ProgramTest::figures() const
{
    std::vector<WindowState> out;
    for (const auto& w : allNamedWindows())
        if (isFigure(w))
            out.push_back(w);
    return out;
}

std::vector<WindowState> ProgramTest::overlays() const
{
    std::vector<WindowState> out;
    for (const auto& w : allNamedWindows())
        if (isOverlay(w))
            out.push_back(w);
    return out;
}

std::string ProgramTest::waitForPicture(const WindowState& figure, const Picture& picture, Clock::duration timeout)
{
    std::string mismatches;
    pollUntil(
        timeout,
        [&] {
            const ScreenImage screen(display(), figure.bounds());
            std::ostringstream out;
            int count = 0;
            for (const auto& band : figureOutline()) {
                for (int y = band.top; y < band.bottom; ++y) {
                    for (int x = band.left; x < band.right; ++x) {
                        const Rgb shown = screen.at(figure.left + x, figure.top + y);
                        if (shown == picture.at(x, y))
                            continue;
                        if (++count <= 8)
                            out << "\n  pixel " << x << "," << y << ": screen " << describe(shown) << ", picture "
                                << describe(picture.at(x, y));
                    }
                }
            }
            mismatches = count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + out.str();
            return count == 0;
        },
        50ms);
    return mismatches;
}

std::string ProgramTest::logsOfStartedPrograms() const
{
    std::ostringstream out;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
        const std::string tail = processes_[i]->logTail();
        if (!tail.empty())
            out << "--- output of start " << i + 1 << " ---\n" << tail << "\n";
    }
    return out.str();
}

}  // namespace wiblet::e2e
