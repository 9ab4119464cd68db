// The fixture of every end-to-end test: a private X server with openbox, the program under test (the Linux
// build, or the Windows build under Wine) copied into a fresh folder, and what the tests ask of the screen.
//
// Each test gets its own X server, its own folder and, for the Windows program, the Wine prefix with a fresh
// wineserver, so that no test can see another test's instance. Everything is stopped in reverse order when
// the test ends, passed or failed.
#pragma once

#include "harness/process.h"
#include "harness/programs.h"
#include "harness/screen_reading.h"
#include "harness/x_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wiblet::e2e {

// Text of a settings file as the platform's profile writer makes it: CRLF lines.
std::string settingsText(const std::vector<std::string>& lines);

// The figure is the "Wiblet" window of the picture's size.
bool isFigure(const WindowState& w);

// The whole content of a file; empty when there is none.
std::string fileText(const std::filesystem::path& file);
// The value of a key in a settings text as the profile functions read it: names in any letter case, the
// value with its surrounding blanks removed; nothing when the key is not there.
std::optional<std::string> iniValue(const std::string& text, const std::string& section, const std::string& key);

// How far the Windows program's overlay, only as large as the stream, reaches beyond the squares it last grew
// for (pixels at scale 1).
inline constexpr int kOverlaySlack = 64;

struct Point {
    int x = 0;
    int y = 0;
};

// A visible pixel of the figure (shown at the device scale) in root coordinates: the middle of the widest
// band of its outline.
Point visiblePixel(const WindowState& figure, int scale = 1);

// The popup menu's items (separators left out) in their order, and the amount submenu's.
enum class MenuItem { Stick = 0, Amount = 1, About = 2, Exit = 3 };
enum class AmountItem { Little = 0, Normal = 1, Much = 2 };
inline constexpr int kMenuItems = 4;
inline constexpr int kAmountItems = 3;

// An open popup menu (or submenu) as the screen shows it.
struct OpenMenu {
    WindowState window;
    MenuPicture picture;
};

// A window of another program that the user works in: for the Linux program an X client of the test's own,
// for the Windows program a Win32 program of the test's own in the same Wine (Wine lets a program see only
// the windows of its own Wine).
class ForeignWindow {
public:
    ForeignWindow() = default;
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    virtual ~ForeignWindow() = default;

    // Its outer rectangle, frame included, as the program under test is to read it.
    [[nodiscard]] virtual std::optional<Rect> outer() const = 0;
    // Raises and focuses it, as a click on its task button would.
    virtual void activate() = 0;
    // Moves it as a user would, and waits until it stands there; false when it does not get there.
    virtual bool moveBy(int dx, int dy) = 0;
    // The caption of the window in the foreground as the program under test has it: the one the window manager
    // names active for the Linux program, GetForegroundWindow's in the Wine of the Windows program (which only
    // a program in that Wine can tell: nothing of it reaches the X server). Nothing while that is not known.
    [[nodiscard]] virtual std::optional<std::string> foregroundCaption() const = 0;
};

class ProgramTest : public ::testing::TestWithParam<ProgramKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    // The X screen the test's server starts with: the default 1920 x 1080 one unless a fixture says otherwise.
    // On a screen of several monitors the Windows program runs in a Wine that takes them from Xinerama.
    [[nodiscard]] virtual ScreenLayout screenLayout() const { return {}; }
    // The window manager the test's server starts with: openbox unless a fixture says otherwise.
    [[nodiscard]] virtual WindowManagerKind windowManager() const { return WindowManagerKind::Openbox; }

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
    // The device scale the figure is looked for at from now on: 18 x 49 times it (1 unless a test says).
    void setFigureScale(int scale) { figureScale_ = scale; }
    // The desktop's DPI of the Windows program's Wine (LogPixels) for the programs started from now on; ends
    // the Windows processes of the test when it changes.
    void useWindowsDpi(int dpi);

    // Waits for the figure window of the last started process; fails the test and returns nothing when it does
    // not come (the process's exit and log are part of the message).
    std::optional<WindowState> waitForFigure();
    // Starts a short stream of 10 droplets from the command line (NYOU=3 is none of the menu's amounts)
    // with the figure at 1000, 400 and waits for the figure there; nothing (and a failed test) otherwise.
    std::optional<WindowState> startShortStreamAt1000x400();
    // The first overlay seen within `timeout`, or nothing.
    std::optional<WindowState> waitForOverlay(Clock::duration timeout) const;
    [[nodiscard]] std::vector<WindowState> figures() const;
    // The stream's overlay: the Linux program's covers the screen; the Windows program's is its window that no
    // window manager manages, other than the figure, whatever its size.
    [[nodiscard]] bool isOverlay(const WindowState& w) const;
    [[nodiscard]] std::vector<WindowState> overlays() const;
    // The overlay's outline in root coordinates, read together with its place; nothing once it is gone.
    [[nodiscard]] std::optional<std::vector<Rect>> overlayOutline(const WindowState& overlay) const;
    // Checks that the new stream's first squares came out at the spout, `spoutX` and `spoutLine` on the screen:
    // the Linux program's first outline that `recorder` saw; the Windows program's overlay, which starts as
    // those squares' bounds and grows away from the spout (left and down, and up by its slack at most), by its
    // right edge and its top.
    void expectStreamComesOutAt(const ShapeRecorder& recorder, const WindowState& stream, int spoutX,
                                int spoutLine) const;
    [[nodiscard]] std::vector<WindowState> allNamedWindows() const;

    // Waits until the screen shows `picture` in every pixel of the outline at the figure's place; the
    // mismatches of the last look otherwise (empty when it matched).
    std::string waitForPicture(const WindowState& figure, const Picture& picture, Clock::duration timeout);

    [[nodiscard]] std::string logsOfStartedPrograms() const;

    [[nodiscard]] const XServer& server() const { return *x_; }
    // A private folder of the test's own, removed after it.
    [[nodiscard]] std::filesystem::path scratchDir() const { return scratch_->path(); }
    // The environment every program of this test starts with (the X server's, and Wine's).
    [[nodiscard]] const Environment& baseEnvironment() const { return environment_; }

    // Right-clicks the figure on a visible pixel and waits until the popup menu stands still on the screen;
    // fails the test and returns nothing when no menu comes.
    std::optional<OpenMenu> openMenu(const WindowState& figure);
    // Opens the amount submenu of the open menu (which must show its four items).
    std::optional<OpenMenu> openAmountMenu(const OpenMenu& menu);
    // Clicks the menu's item (0 = its first item, separators not counted).
    void clickItem(const OpenMenu& menu, int item);
    // Chooses a command through the popup menu, as the user does; false (and a failure) when the menu does
    // not show its items.
    bool choose(const WindowState& figure, MenuItem item);
    bool chooseAmount(const WindowState& figure, AmountItem amount);
    // The outer rectangle of the about box (its frame included) once it shows; nothing when it does not.
    [[nodiscard]] std::optional<Rect> waitForAboutBoxFrame() const;
    // Closes every open menu with a click on an empty place of the desktop.
    void closeMenus();

    struct DragTimes {
        Clock::time_point pressed;
        Clock::time_point released;
    };
    // Presses the left button on a visible pixel of the figure, moves the pointer by (dx, dy) in small steps
    // over about a second, and lets go, as a hand does.
    DragTimes dragBy(const WindowState& figure, int dx, int dy, unsigned button = 1);

    // Opens a foreign window with its inside at `place` and waits until it shows; fails the test and
    // returns nothing when it does not come.
    std::unique_ptr<ForeignWindow> openForeignWindow(const Rect& place);

private:
    // A popup window that was not among `before` and is none of the program's "Wiblet" windows.
    std::optional<WindowState> waitForNewPopup(const std::vector<WindowState>& before, Clock::duration timeout,
                                               const Rect& near) const;

    std::unique_ptr<TempDir> scratch_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<WinePrefix> wine_;
    Environment environment_;
    std::vector<std::unique_ptr<ProgramCopy>> copies_;
    ProgramCopy* copy_ = nullptr;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
    int figureScale_ = 1;
};

std::string programName(const ::testing::TestParamInfo<ProgramKind>& info);

}  // namespace wiblet::e2e

#define WIBLET_E2E_FOR_BOTH_PROGRAMS(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        Programs, Suite, ::testing::Values(::wiblet::e2e::ProgramKind::Linux, ::wiblet::e2e::ProgramKind::Windows),    \
        ::wiblet::e2e::programName)
