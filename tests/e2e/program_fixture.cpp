// The fixture of the end-to-end tests (see program_fixture.h).
#include "program_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#ifndef WIBLET_E2E_FOREIGN_WINDOW_EXE
// Used only when the build does not define it. foreignWindowProgram lets an environment variable
// take precedence over either value.
#define WIBLET_E2E_FOREIGN_WINDOW_EXE ""
#endif

namespace wiblet::e2e {

// Every line gets its own CRLF, the last one too: {"[Option]", "NYOU=3"} becomes
// "[Option]\r\nNYOU=3\r\n".
std::string settingsText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Compares with the size at scale 1 only and does not look at the window's name. figures() is the
// one that takes the device scale into account.
bool isFigure(const WindowState& w)
{
    return w.width == kFigureWidth && w.height == kFigureHeight;
}

std::string fileText(const std::filesystem::path& file)
{
    // Binary mode keeps CRLF as it is in the file. A file that cannot be opened gives an iterator
    // already at its end, hence an empty string and no error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string lowered(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // A text of blanks only must return here, because first would be npos in the length below. For
    // "  X=1\r", first is 2 and the last non-blank is 4, so the length is 4 - 2 + 1 = 3.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Walks the text once and remembers whether the current line lies in the wanted section. The first
// matching key wins, also when the section occurs more than once. A key with nothing after its '='
// gives an empty string, which differs from the nullopt of a missing key.
std::optional<std::string> iniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        // std::getline splits at the line feed only, so trimming also takes off the carriage
        // return of a CRLF line.
        line = trimmed(line);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            // For "[Option]" close is 7 and the name is the 6 characters from index 1. A header
            // without ']' ends the current section, so the keys below it belong to none.
            inSection = close != std::string::npos && lowered(trimmed(line.substr(1, close - 1))) == lowered(section);
            continue;
        }
        // Splits at the first '=', so a value may itself contain further ones.
        const auto eq = line.find('=');
        if (inSection && eq != std::string::npos && lowered(trimmed(line.substr(0, eq))) == lowered(key))
            return trimmed(line.substr(eq + 1));
    }
    return std::nullopt;
}

Point visiblePixel(const WindowState& figure, int scale)
{
    const auto& outline = figureOutline();
    // The band is chosen by its area, and the first one wins a tie. The outline must not be empty,
    // since the result is dereferenced below.
    const auto widest = std::max_element(outline.begin(), outline.end(),
                                         [](const Rect& a, const Rect& b) { return a.area() < b.area(); });
    // Scales before halving, so that an odd sum loses no precision at larger scales: a band from 2
    // to 17 at scale 2 gives 19 * 2 / 2 = 19, where halving first would give 18.
    return {figure.left + (widest->left + widest->right) * scale / 2,
            figure.top + (widest->top + widest->bottom) * scale / 2};
}

// GoogleTest appends this to the names of the instantiated tests, so it must differ for each kind
// and hold only characters that are valid in a test name.
std::string programName(const ::testing::TestParamInfo<ProgramKind>& info)
{
    return kindName(info.param);
}

// Builds from the bottom up: the scratch folder holds the logs of all that follows, the X server
// supplies the first environment, Wine extends it, and the program copy comes last because it is
// handed the finished environment. A failed ASSERT returns early and leaves the later members
// null.
void ProgramTest::SetUp()
{
    const ProgramUnderTest program = configuredProgram(kind());
    // A program that is not there is a failure, never a skip: a green run must mean both programs were tested.
    const std::string problem = program.problem();
    ASSERT_TRUE(problem.empty()) << problem;

    scratch_ = std::make_unique<TempDir>("wiblet-e2e");
    std::filesystem::create_directories(scratch_->path() / "logs");
    const ScreenLayout layout = screenLayout();
    x_ = std::make_unique<XServer>(scratch_->path() / "logs", layout, windowManager());
    environment_ = x_->clientEnvironment();
    // NOTE: a private runtime folder per test keeps per-user, per-display locks of one test away from others.
    const auto runtime = scratch_->path() / "runtime";
    std::filesystem::create_directory(runtime);
    // Replaces the permissions instead of adding to them, which gives mode 0700. The XDG rules ask
    // for a runtime folder that only its owner can access.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment_.set("XDG_RUNTIME_DIR", runtime.string());
    if (kind() == ProgramKind::Windows) {
        // Wine is set up from the environment that already names the private runtime folder. Its
        // own version then replaces environment_, so this has to come before freshCopy.
        wine_ = std::make_unique<WinePrefix>(environment_, scratch_->path() / "logs",
                                             layout.monitors.empty() ? WineMonitors::RandR : WineMonitors::Xinerama);
        environment_ = wine_->environment(environment_);
    }
    // The pointer stays valid when more copies are made: the vector holds unique_ptrs, so growing
    // it moves the pointers and not the copies.
    copy_ = &freshCopy();
}

// GoogleTest calls this even after a fatal failure in SetUp, so any of the members may still be
// null here.
void ProgramTest::TearDown()
{
    // The logs are read first, because the processes that give them are dropped below and the log
    // folder goes with scratch_.
    if (HasFailure()) {
        std::cerr << logsOfStartedPrograms();
        if (x_ && x_->windowManager() != WindowManagerKind::Openbox)
            std::cerr << "--- " << nameOf(x_->windowManager()) << ":\n" << x_->windowManagerLog() << "\n";
    }
    // Processes end while their Wine and X server still exist, and the scratch folder goes last
    // because the logs, the runtime folder and the copies lie in it.
    processes_.clear();
    wine_.reset();
    x_.reset();
    copies_.clear();
    scratch_.reset();
}

// Folders are numbered program-1, program-2 and so on. The numbers stay unique because copies are
// removed only in TearDown. The new copy does not become the current one until it is passed to
// start.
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
    // From here on program() and the start without a copy refer to this copy.
    copy_ = &copy;
    // The newest process is at the back, which is where waitForFigure looks for the one to watch.
    processes_.push_back(std::make_unique<ChildProcess>(copy.start(arguments)));
    return *processes_.back();
}

// Stopped processes stay in the list, so logsOfStartedPrograms can still show their output and
// keeps its numbering.
void ProgramTest::stopPrograms()
{
    for (auto& p : processes_)
        p->stop();
}

void ProgramTest::useWindowsDpi(int dpi)
{
    // The ASSERT leaves only this function. A calling test goes on unless it checks for the
    // failure itself.
    ASSERT_TRUE(wine_) << "only the Windows program runs in Wine";
    wine_->useLogPixels(dpi);
}

std::optional<Rect> ProgramTest::waitForAboutBoxFrame() const
{
    std::optional<Rect> frame;
    // The box may be found before its frame can be read. The poll then goes on, and nothing is
    // returned if no frame is known by the deadline.
    pollUntil(startupDeadline(kind()), [&] {
        const auto box = findViewableWindows(display(), "バージョン情報");
        if (!box.empty())
            frame = outerFrame(display(), box.front().id);
        return frame.has_value();
    });
    return frame;
}

std::optional<WindowState> ProgramTest::waitForFigure()
{
    std::optional<WindowState> found;
    ChildProcess* process = processes_.empty() ? nullptr : processes_.back().get();
    // The poll also ends when the watched process has ended, so a crash at startup is reported at
    // once and not after the whole deadline. So `came` can be true with no figure found.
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
        why << "no viewable " << kFigureWidth * figureScale_ << "x" << kFigureHeight * figureScale_
            << " window named \"Wiblet\" appeared";
        // Tells the two causes apart: the program ended, or it still runs and the time ran out.
        // The wait of 0 s only fetches the exit of a process that has already ended.
        if (process != nullptr && !process->running()) {
            why << "; the program ended with " << process->waitExit(0s)->describe();
        } else if (!came) {
            why << " within " << std::chrono::duration_cast<std::chrono::seconds>(startupDeadline(kind())).count()
                << " s";
        }
        why << "\nwindows named \"Wiblet\":";
        // Lists the windows of any size, so a figure shown at another scale than figureScale_ can
        // be recognised from the message.
        for (const auto& w : allNamedWindows())
            why << "\n  " << describe(w);
        ADD_FAILURE() << why.str();
    }
    return found;
}

// Unlike waitForFigure this adds no failure, so a test can also use it to check that no overlay
// comes.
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
    // At scale 2, for example, only windows of 36 x 98 pass. setFigureScale must therefore be
    // called before waiting for a scaled figure.
    for (const auto& w : allNamedWindows())
        if (w.width == kFigureWidth * figureScale_ && w.height == kFigureHeight * figureScale_)
            out.push_back(w);
    return out;
}

bool ProgramTest::isOverlay(const WindowState& w) const
{
    // The figure is told apart by its scaled size alone, so the answer depends on figureScale_.
    // The name is not checked here: overlays() passes in only windows named "Wiblet".
    if (kind() == ProgramKind::Windows)
        return w.overrideRedirect &&
               !(w.width == kFigureWidth * figureScale_ && w.height == kFigureHeight * figureScale_);
    return w.width == XServer::kScreenWidth && w.height == XServer::kScreenHeight;
}

std::optional<std::vector<Rect>> ProgramTest::overlayOutline(const WindowState& overlay) const
{
    return boundingShapeOnScreen(display(), overlay.id);
}

void ProgramTest::expectStreamComesOutAt(const ShapeRecorder& recorder, const WindowState& stream, int spoutX,
                                         int spoutLine) const
{
    if (kind() == ProgramKind::Linux) {
        // The recorder may not have seen the outline yet. Its first change is the one judged,
        // because later ones may already show a grown stream.
        ASSERT_TRUE(pollUntil(5s, [&] { return !recorder.changesOf(stream.id).empty(); }))
            << "the new stream shows no outline";
        const Rect extents = recorder.changesOf(stream.id).front().extents;
        // Extents are relative to the window, so its position is added. For a spout at 1000, 400
        // the squares must lie within 994 to 1002 across and 398 to 403 down.
        EXPECT_GE(extents.left + stream.left, spoutX - 6) << describe(extents);
        EXPECT_LE(extents.right + stream.left, spoutX + 2) << describe(extents);
        EXPECT_GE(extents.top + stream.top, spoutLine - 2) << describe(extents);
        EXPECT_LE(extents.bottom + stream.top, spoutLine + 3) << describe(extents);
        return;
    }
    const auto now = readWindow(display(), stream.id);
    ASSERT_TRUE(now) << "the new stream vanished";
    EXPECT_GT(now->bounds().right, spoutX - 6) << describe(*now);
    EXPECT_LE(now->bounds().right, spoutX + 2) << describe(*now);
    EXPECT_GE(now->top, spoutLine - 2 - kOverlaySlack) << describe(*now);
    EXPECT_LE(now->top, spoutLine + 3) << describe(*now);
}

std::vector<WindowState> ProgramTest::overlays() const
{
    std::vector<WindowState> out;
    for (const auto& w : allNamedWindows())
        if (isOverlay(w))
            out.push_back(w);
    return out;
}

std::optional<WindowState> ProgramTest::startShortStreamAt1000x400()
{
    // The settings must be in place before the start. Positions are stored at 15 units to the
    // pixel: 15000 / 15 = 1000 and 6000 / 15 = 400.
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=15000", "Y=6000"}));
    start({"10"});
    auto figure = waitForFigure();
    if (!figure)
        return std::nullopt;
    EXPECT_EQ(figure->left, 1000);
    EXPECT_EQ(figure->top, 400);
    // EXPECT_EQ only records a failure and goes on, so a figure in the wrong place is turned into
    // an empty result here.
    if (figure->left != 1000 || figure->top != 400)
        return std::nullopt;
    return figure;
}

std::string ProgramTest::waitForPicture(const WindowState& figure, const Picture& picture, Clock::duration timeout)
{
    std::string mismatches;
    pollUntil(
        timeout,
        [&] {
            // One capture serves the whole look, so all pixels compared come from the same image.
            // The offsets are not scaled: the figure has to be shown at scale 1.
            const ScreenImage screen(display(), figure.bounds());
            std::ostringstream out;
            int count = 0;
            for (const auto& band : figureOutline()) {
                for (int y = band.top; y < band.bottom; ++y) {
                    for (int x = band.left; x < band.right; ++x) {
                        const Rgb shown = screen.at(figure.left + x, figure.top + y);
                        if (shown == picture.at(x, y))
                            continue;
                        // Every difference is counted but only the first eight are spelled out: 20
                        // wrong pixels give "20 pixels differ:" and eight lines.
                        if (++count <= 8)
                            out << "\n  pixel " << x << "," << y << ": screen " << describe(shown) << ", picture "
                                << describe(picture.at(x, y));
                    }
                }
            }
            // Overwritten on each look, so a match clears the differences of earlier looks.
            mismatches = count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + out.str();
            return count == 0;
        },
        50ms);
    return mismatches;
}

std::optional<WindowState> ProgramTest::waitForNewPopup(const std::vector<WindowState>& before, Clock::duration timeout,
                                                        const Rect& near) const
{
    std::optional<WindowState> found;
    pollUntil(timeout, [&] {
        // Rebuilt on every look, because a further "Wiblet" window may open during the wait and
        // must not be taken for the popup. Top-level ids are compared, since a window manager can
        // put a named window inside a frame.
        std::set<WindowId> known;
        for (const auto& w : before)
            known.insert(w.id);
        for (const auto& w : allNamedWindows())
            known.insert(topLevelOf(display(), w.id));
        for (const auto& w : viewableTopLevels(display())) {
            // Only the popup's top left corner has to lie in `near`; the rest may reach beyond it.
            // Windows of 8 pixels or less in either direction are passed over.
            if (known.count(w.id) == 0 && near.contains(w.left, w.top) && w.width > 8 && w.height > 8) {
                found = w;
                return true;
            }
        }
        return false;
    });
    if (!found)
        return std::nullopt;
    // The menu may still be drawing or growing: it is read once two looks agree.
    std::optional<OpenMenu> last;
    pollUntil(
        3s,
        [&] {
            const auto now = readWindow(display(), found->id);
            if (!now)
                return false;
            OpenMenu look{*now, MenuPicture(display(), now->bounds())};
            // Position, size and picture must all equal those of the previous look, so at least
            // two looks are needed. If they never agree within the time, the last look is used all
            // the same and no failure is added.
            const bool same = last && last->window.bounds() == look.window.bounds() && last->picture == look.picture;
            last.emplace(std::move(look));
            return same;
        },
        150ms);
    if (last)
        found = last->window;
    return found;
}

std::optional<OpenMenu> ProgramTest::openMenu(const WindowState& figure)
{
    // Taken before the click, so that the menu cannot be among the windows already known.
    const auto before = viewableTopLevels(display());
    const Point at = visiblePixel(figure, figureScale_);
    clickAt(display(), at.x, at.y, 3);
    const ScreenLayout& screen = server().layout();
    const auto window = waitForNewPopup(before, startupDeadline(kind()) / 3, Rect{0, 0, screen.width, screen.height});
    if (!window) {
        ADD_FAILURE() << "no popup menu appeared after a right click at " << at.x << "," << at.y;
        return std::nullopt;
    }
    return OpenMenu{*window, MenuPicture(display(), window->bounds())};
}

std::optional<OpenMenu> ProgramTest::openAmountMenu(const OpenMenu& menu)
{
    const auto items = menu.picture.items();
    // The count is checked before the item is picked by its index, which would otherwise point at
    // the wrong row or past the end.
    if (items.size() != kMenuItems) {
        ADD_FAILURE() << "the menu does not show its " << kMenuItems << " items: " << menu.picture.describe();
        return std::nullopt;
    }
    // The open menu itself is in this list, so it cannot be mistaken for its submenu.
    const auto before = viewableTopLevels(display());
    const MenuRow& amount = items[static_cast<std::size_t>(MenuItem::Amount)];
    const int x = menu.window.left + menu.window.width / 2;
    // Row positions are used as screen coordinates, so unlike x this needs no window offset.
    const int y = (amount.top + amount.bottom) / 2;
    // Starts at the middle of the menu, so a submenu that overlaps its right part still counts.
    // For a menu at 100 with a width of 120, the submenu's left edge must be at 160 or more.
    const Rect rightOfIt{menu.window.left + menu.window.width / 2, 0, server().layout().width,
                         server().layout().height};
    movePointer(display(), x, y);
    auto window = waitForNewPopup(before, 1500ms, rightOfIt);
    if (!window) {
        // Pointing opens a submenu after a while; a click opens it at once.
        clickAt(display(), x, y);
        // Uses the same `before` list, so a submenu that opened just between the first wait and
        // the click is still seen as new.
        window = waitForNewPopup(before, 5s, rightOfIt);
    }
    if (!window) {
        ADD_FAILURE() << "the amount submenu did not open";
        return std::nullopt;
    }
    return OpenMenu{*window, MenuPicture(display(), window->bounds())};
}

void ProgramTest::clickItem(const OpenMenu& menu, int item)
{
    const auto items = menu.picture.items();
    // A negative item becomes a huge number in the cast and fails this check as well.
    ASSERT_LT(static_cast<std::size_t>(item), items.size()) << menu.picture.describe();
    const MenuRow& row = items[static_cast<std::size_t>(item)];
    clickAt(display(), menu.window.left + menu.window.width / 2, (row.top + row.bottom) / 2);
}

// True means that the item was clicked, not that the program has acted on it; the test has to wait
// for the effect itself.
bool ProgramTest::choose(const WindowState& figure, MenuItem item)
{
    const auto menu = openMenu(figure);
    if (!menu)
        return false;
    if (menu->picture.items().size() != kMenuItems) {
        ADD_FAILURE() << "the menu does not show its " << kMenuItems << " items: " << menu->picture.describe();
        closeMenus();
        return false;
    }
    clickItem(*menu, static_cast<int>(item));
    return true;
}

bool ProgramTest::chooseAmount(const WindowState& figure, AmountItem amount)
{
    const auto menu = openMenu(figure);
    if (!menu)
        return false;
    const auto submenu = openAmountMenu(*menu);
    if (!submenu || submenu->picture.items().size() != kAmountItems) {
        // A submenu that did not open has already been reported by openAmountMenu, so only a wrong
        // number of items adds a failure here. The menus are closed in both cases.
        if (submenu)
            ADD_FAILURE() << "the amount submenu does not show its " << kAmountItems
                          << " items: " << submenu->picture.describe();
        closeMenus();
        return false;
    }
    clickItem(*submenu, static_cast<int>(amount));
    return true;
}

void ProgramTest::closeMenus()
{
    // Top right: no droplet and no window of the tests goes there.
    clickAt(display(), x_->layout().width - 5, 5);
    // A fixed pause for the menus to go away; nothing checks that they did.
    sleepFor(300ms);
}

ProgramTest::DragTimes ProgramTest::dragBy(const WindowState& figure, int dx, int dy, unsigned button)
{
    constexpr int kSteps = 12;
    const Point from = visiblePixel(figure, figureScale_);
    movePointer(display(), from.x, from.y);
    sleepFor(200ms);
    DragTimes times;
    // Both times are taken just before the button event is sent. Between them lie at least 300 +
    // 12 * 80 + 300 = 1560 ms.
    times.pressed = Clock::now();
    pressButton(display(), button);
    sleepFor(300ms);
    for (int step = 1; step <= kSteps; ++step) {
        // Each position is worked out from the start point, so rounding does not add up: with dx =
        // 100 the first step is at 8 and the twelfth at exactly 100.
        movePointer(display(), from.x + dx * step / kSteps, from.y + dy * step / kSteps);
        sleepFor(80ms);
    }
    sleepFor(300ms);
    times.released = Clock::now();
    releaseButton(display(), button);
    return times;
}

namespace {

// The Linux program's foreign window: a plain X client, framed by openbox.
class XForeignWindow final : public ForeignWindow {
public:
    XForeignWindow(Display* d, const Rect& place) : display_(d), window_(d, place, 0x607080, "Foreign window") {}

    [[nodiscard]] bool shown() const { return window_.waitViewable(5s).has_value() && outer().has_value(); }
    [[nodiscard]] std::optional<Rect> outer() const override { return window_.outer(); }
    void activate() override { window_.activate(); }
    bool moveBy(int dx, int dy) override
    {
        // The move is given from the window's own position, while success is judged by the outer
        // rectangle. All four edges must match, so a change of size counts as not having arrived.
        const auto inside = readWindow(display_, window_.id());
        const auto before = outer();
        if (!inside || !before)
            return false;
        moveWindowTo(display_, window_.id(), inside->left + dx, inside->top + dy);
        const Rect wanted{before->left + dx, before->top + dy, before->right + dx, before->bottom + dy};
        return pollUntil(5s, [&] { return outer() == wanted; });
    }
    [[nodiscard]] std::optional<std::string> foregroundCaption() const override
    {
        // An id of 0 stands for no active window, which gives nothing instead of an empty caption.
        const WindowId active = activeWindow(display_);
        return active != 0 ? std::optional(windowName(display_, active)) : std::nullopt;
    }

private:
    Display* display_;
    OwnWindow window_;
};

// The Windows program's foreign window: a Win32 program of the tests' own in the same Wine, which reports
// its GetWindowRect and the foreground window's caption to files.
class WineForeignWindow final : public ForeignWindow {
public:
    WineForeignWindow(Display* d, const std::filesystem::path& program, const std::filesystem::path& folder,
                      const Environment& environment, const Rect& place)
        : display_(d), folder_(folder)
    {
        // The folder must exist before the start: it is the program's working directory, takes its
        // log, and is where outer() and foregroundCaption() look for its reports.
        std::filesystem::create_directories(folder_);
        ProcessOptions options;
        options.argv = {"wine",
                        program.string(),
                        std::to_string(place.left),
                        std::to_string(place.top),
                        std::to_string(place.width()),
                        std::to_string(place.height())};
        options.env = environment;
        options.workingDir = folder_;
        options.logFile = folder_ / "output.log";
        process_.emplace(options);
    }

    // Shown, and its start is over: it has brought itself to the foreground and said which window is there.
    [[nodiscard]] bool shown()
    {
        // Also stores the window's id, which activate and moveBy need, so this must have succeeded
        // before they are used. An id once found is kept if a later look finds no window.
        return pollUntil(60s, [&] {
            const auto named = findViewableWindows(display_, "Foreign window");
            if (!named.empty())
                window_ = named.front().id;
            return window_ != 0 && outer().has_value() && foregroundCaption().has_value();
        });
    }
    [[nodiscard]] std::string logTail() const { return process_ ? process_->logTail() : std::string(); }

    [[nodiscard]] std::optional<Rect> outer() const override
    {
        std::istringstream in(fileText(folder_ / "window-rect.txt"));
        Rect r;
        // Needs all four numbers, so a file that is missing or holds fewer counts as not known
        // yet.
        if (in >> r.left >> r.top >> r.right >> r.bottom)
            return r;
        return std::nullopt;
    }
    void activate() override { activateWindow(display_, window_); }
    bool moveBy(int dx, int dy) override
    {
        const auto inside = readWindow(display_, window_);
        const auto before = outer();
        if (!inside || !before)
            return false;
        moveWindowTo(display_, window_, inside->left + dx, inside->top + dy);
        const Rect wanted{before->left + dx, before->top + dy, before->right + dx, before->bottom + dy};
        // Compares with the rectangle the program itself reports, so the wait also covers the time
        // until its file is up to date.
        return pollUntil(5s, [&] { return outer() == wanted; });
    }
    [[nodiscard]] std::optional<std::string> foregroundCaption() const override
    {
        // Without this check a missing report would look like a window with an empty caption,
        // because fileText returns an empty string for both.
        if (!std::filesystem::exists(folder_ / "foreground.txt"))
            return std::nullopt;
        return fileText(folder_ / "foreground.txt");
    }

private:
    Display* display_;
    std::filesystem::path folder_;
    std::optional<ChildProcess> process_;
    WindowId window_ = 0;
};

std::filesystem::path foreignWindowProgram()
{
    const char* value = std::getenv("WIBLET_E2E_FOREIGN_WINDOW_PROGRAM");
    // A variable that is set but empty is treated like one that is not set, and the path fixed at
    // build time is used.
    return value != nullptr && *value != '\0' ? std::filesystem::path(value)
                                              : std::filesystem::path(WIBLET_E2E_FOREIGN_WINDOW_EXE);
}

}  // namespace

// The caller owns the window and should let go of it before the test body ends, because it uses
// the display of the X server that TearDown removes.
std::unique_ptr<ForeignWindow> ProgramTest::openForeignWindow(const Rect& place)
{
    if (kind() == ProgramKind::Linux) {
        auto window = std::make_unique<XForeignWindow>(display(), place);
        if (!window->shown()) {
            ADD_FAILURE() << "the foreign X window did not show";
            return nullptr;
        }
        return window;
    }
    const auto program = foreignWindowProgram();
    std::error_code ec;
    // The error_code overload reports a path that cannot be examined as false instead of throwing,
    // so it ends in the failure message below.
    if (program.empty() || !std::filesystem::is_regular_file(program, ec)) {
        ADD_FAILURE() << "the Win32 foreign window program is not built (target wiblet_e2e_foreign_window): '"
                      << program.string() << "'";
        return nullptr;
    }
    // Started with the same environment as the program under test, which puts both into the same
    // Wine.
    auto window =
        std::make_unique<WineForeignWindow>(display(), program, scratchDir() / "foreign-window", environment_, place);
    if (!window->shown()) {
        ADD_FAILURE() << "the Win32 foreign window did not show:\n" << window->logTail();
        return nullptr;
    }
    return window;
}

std::string ProgramTest::logsOfStartedPrograms() const
{
    std::ostringstream out;
    for (std::size_t i = 0; i < processes_.size(); ++i) {
        // Starts without output are left out but still counted, so the numbers match the order of
        // the start calls.
        const std::string tail = processes_[i]->logTail();
        if (!tail.empty())
            out << "--- output of start " << i + 1 << " ---\n" << tail << "\n";
    }
    return out.str();
}

}  // namespace wiblet::e2e
