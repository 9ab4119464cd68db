// A private X server for the end-to-end tests, and what the tests read from it and do on it.
//
// XServer starts Xvfb on a display number that Xvfb picks itself (-displayfd), 1920 x 1080 x 24 at 96 dpi (or
// the screen a test asks for, cut into RandR monitors), no TCP, with a fresh MIT-MAGIC-COOKIE so that no other
// local client can connect, then openbox on it, and waits until openbox manages the screen. Destruction stops
// both (their process groups).
//
// The queries walk the whole window tree from the root: openbox reparents managed windows into frames, and
// Wine maps some top-level windows override-redirect, straight under the root. Windows are matched by their
// WM_NAME or _NET_WM_NAME and must be viewable. Positions are in root coordinates, shapes are the bounding
// shape as the X server holds it, pixels come from the root window (what is really on the screen).
//
// Limits: one X screen; X errors from windows that vanish mid-query are swallowed (the query just misses that
// window); a lost connection to the server ends the process, as Xlib does.
#pragma once

#include "bitmap.h"
#include "process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool, Status ...) collide with GoogleTest's names.
struct _XDisplay;
using Display = _XDisplay;

namespace wiblet::e2e {

using WindowId = unsigned long;  // an X window id (XID)

// A rectangle in pixels; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    [[nodiscard]] long area() const { return static_cast<long>(width()) * height(); }
    [[nodiscard]] bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::string describe(const Rect& r);
std::string describe(const std::vector<Rect>& rects);

using Rgb = test_support::Rgb;

std::string describe(const Rgb& c);

// A window as the X server holds it at one moment.
struct WindowState {
    WindowId id = 0;
    int left = 0;  // root coordinates of the window's inside top-left corner
    int top = 0;
    int width = 0;
    int height = 0;
    bool overrideRedirect = false;

    [[nodiscard]] Rect bounds() const { return {left, top, left + width, top + height}; }
};

std::string describe(const WindowState& w);

// A monitor of the X screen, as RandR announces it to its clients (and as Xinerama heads).
struct ServerMonitor {
    std::string name;
    Rect bounds;
    bool primary = false;
};

// The X screen a server starts with: its size and the monitors it is cut into; no monitors: the screen is the
// one monitor of Xvfb's one output.
struct ScreenLayout {
    int width = 1920;
    int height = 1080;
    std::vector<ServerMonitor> monitors;
};

// The window manager a server starts with: openbox unless a test asks for another. Each runs with a private
// home and configuration folder under the server's work folder, its defaults otherwise; those of a desktop that
// composites (xfwm4's compositor on, kwin_x11, mutter) draw the screen through a compositing manager, which the
// server waits for. Openbox with tint2 has tint2's panel along the screen's bottom; fluxbox and icewm keep their
// own task bar there (the server waits until the work area ends above it); i3 has no bar. i3 and kwin_x11 announce
// no work area (_NET_WORKAREA).
enum class WindowManagerKind { Openbox, OpenboxWithTint2, I3, Xfwm4, Xfwm4Composited, KwinX11, Mutter, Fluxbox, Icewm };

// Its name in test names: "openbox", "xfwm4_composited" ...
std::string nameOf(WindowManagerKind manager);
// Whether it draws the screen through a compositing manager of its own.
bool composites(WindowManagerKind manager);

class XServer {
public:
    // The screen of the default layout.
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    // `workDir` is an existing private folder for the server's log files and cookie. Throws on failure.
    explicit XServer(const std::filesystem::path& workDir, ScreenLayout layout = {});
    // The same, with another window manager than openbox.
    XServer(const std::filesystem::path& workDir, ScreenLayout layout, WindowManagerKind manager);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    [[nodiscard]] const ScreenLayout& layout() const { return layout_; }
    [[nodiscard]] WindowManagerKind windowManager() const { return manager_; }
    // The last lines the window manager (and its panel) printed, at most about `maxBytes` of them.
    [[nodiscard]] std::string windowManagerLog(std::size_t maxBytes = 2000) const;
    // Adds the monitor, or moves the one of its name, as plugging a monitor in or rearranging it does; throws
    // when RandR does not take it.
    void setMonitor(const ServerMonitor& monitor) const;
    // Removes the monitor of that name, as unplugging it does; throws when RandR does not take it.
    void removeMonitor(const std::string& name) const;
    [[nodiscard]] Display* display() const { return display_.get(); }
    [[nodiscard]] const std::string& displayName() const { return displayName_; }
    // The environment a client of this server needs: DISPLAY, XAUTHORITY, and no Wayland.
    [[nodiscard]] Environment clientEnvironment() const;

private:
    struct DisplayCloser {
        void operator()(Display* d) const;
    };

    // Cuts the screen into the layout's monitors; throws when RandR does not take them.
    void makeMonitors() const;
    // Starts the window manager (and its panel) and waits until it manages the screen; throws otherwise.
    void startWindowManager();
    enum class XrandrFailure { Throws, Ignored };
    // Runs xrandr with the arguments on this server; its output.
    std::string xrandr(std::vector<std::string> arguments, XrandrFailure failure = XrandrFailure::Throws) const;

    ScreenLayout layout_;
    std::filesystem::path workDir_;
    std::filesystem::path authFile_;
    std::optional<ChildProcess> xvfb_;
    std::string displayName_;
    std::unique_ptr<Display, DisplayCloser> display_;
    std::optional<ChildProcess> windowManager_;
    WindowManagerKind manager_ = WindowManagerKind::Openbox;
    std::optional<ChildProcess> panel_;
};

// All viewable windows whose WM_NAME or _NET_WM_NAME is exactly `name`, anywhere in the tree.
std::vector<WindowState> findViewableWindows(Display* d, std::string_view name);

// The children of the root whose WM_NAME or _NET_WM_NAME is exactly `name`, mapped or not, bottom to top.
std::vector<WindowId> topLevelWindowsNamed(Display* d, std::string_view name);
// The window's current state, or nothing when it no longer exists or is not viewable.
std::optional<WindowState> readWindow(Display* d, WindowId w);

// The window's bounding shape in window coordinates, in the order the server returns it (an unshaped window
// yields its own rectangle). Nothing when the window no longer exists.
std::optional<std::vector<Rect>> boundingShape(Display* d, WindowId w);
// The window's input shape likewise (an empty list takes no input anywhere).
std::optional<std::vector<Rect>> inputShape(Display* d, WindowId w);
// The window's bounding shape in root coordinates, its place and shape read together (the server grabbed), so
// that a window that moves as it is re-cut is read as it stood. Nothing when it is gone or not viewable.
std::optional<std::vector<Rect>> boundingShapeOnScreen(Display* d, WindowId w);

// Total area of a list of rectangles that do not overlap (the server's own lists never do).
long totalArea(const std::vector<Rect>& rects);

// The screen's pixels in `area` (root coordinates; must lie on the screen), row by row.
class ScreenImage {
public:
    ScreenImage(Display* d, const Rect& area);
    [[nodiscard]] Rgb at(int rootX, int rootY) const;
    [[nodiscard]] const Rect& area() const { return area_; }

private:
    Rect area_;
    std::vector<Rgb> pixels_;
};

// Pointer, buttons and keys through XTest, as a user's hand would.
void movePointer(Display* d, int rootX, int rootY);
void clickAt(Display* d, int rootX, int rootY, unsigned button = 1);
void pressButton(Display* d, unsigned button);
void releaseButton(Display* d, unsigned button);
// Presses and releases the key of an X keysym name ("Return", "Escape", "Down").
void tapKey(Display* d, const char* keysymName);

// Asks the window manager to raise and focus the window, as a click on its task button would.
void activateWindow(Display* d, WindowId w);
// What the window manager sends when the user closes a window (Alt+F4, the title bar's close button): a
// WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, straight to the window.
void requestClose(Display* d, WindowId w);
// Asks for the window to be moved so that its inside top-left corner lands at the root position (the
// window's gravity decides how a window manager reads that: StaticGravity means exactly this).
void moveWindowTo(Display* d, WindowId w, int rootX, int rootY);
// The window's outer rectangle with the frame its window manager gave it (_NET_FRAME_EXTENTS); nothing when
// the window is not viewable.
std::optional<Rect> outerFrame(Display* d, WindowId w);
// The work area the window manager announces (_NET_WORKAREA of the first desktop).
std::optional<Rect> workArea(Display* d);
// Replaces the resource database of the screen (RESOURCE_MANAGER on the root), as xrdb does.
void setResources(Display* d, const std::string& text);

// Every viewable child of the root (window manager frames, override-redirect popups), bottom to top.
std::vector<WindowState> viewableTopLevels(Display* d);

// A plain window of the test's own: a managed top-level with a solid colour that records button presses.
class OwnWindow {
public:
    // Whether the window manager manages it; one it does not stands where it is mapped, over every window made
    // before it, until another is raised over it.
    enum class Managed { Yes, No };
    OwnWindow(Display* d, const Rect& where, unsigned long rgbColour, const std::string& title,
              Managed managed = Managed::Yes);
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;

    [[nodiscard]] WindowId id() const { return window_; }
    // Waits until the window is viewable; its state then.
    std::optional<WindowState> waitViewable(Clock::duration timeout) const;
    // Asks the window manager to raise and focus it, as a click on its task button would.
    void activate() const;
    // The outer rectangle of its window manager frame.
    [[nodiscard]] std::optional<Rect> outer() const;
    // Waits for a ButtonPress on the window; its root coordinates when one came.
    std::optional<std::pair<int, int>> waitButtonPress(Clock::duration timeout) const;

private:
    Display* display_;
    WindowId window_ = 0;
};

// A change of a window's bounding shape as the X server announced it (ShapeNotify).
struct ShapeChange {
    WindowId window = 0;
    Rect extents;  // the bounding box of the new shape, window coordinates
    Clock::time_point seen;
};

// Records every change of the bounding shape of every top-level window created from now on, over a
// connection of its own, read by a thread of its own, so that no change is missed however busy the test
// is. Windows that exist already are watched too. A window's return to no shape at all is not an outline
// and is left out.
class ShapeRecorder {
public:
    explicit ShapeRecorder(const std::string& displayName);
    ~ShapeRecorder();
    ShapeRecorder(const ShapeRecorder&) = delete;
    ShapeRecorder& operator=(const ShapeRecorder&) = delete;

    // The changes of one window so far, oldest first, a change to the same extents as the one before it
    // left out (one new outline can reach the server in more than one request).
    [[nodiscard]] std::vector<ShapeChange> changesOf(WindowId w) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The top-level ancestor (child of the root) that holds `w`, e.g. openbox's frame.
WindowId topLevelOf(Display* d, WindowId w);
// The window that holds the keyboard focus (0 for none, or PointerRoot).
WindowId inputFocus(Display* d);
// The input field of the window's WM_HINTS: whether it asks the window manager for the keyboard
// focus; nothing when the window sets no such hint.
std::optional<bool> inputHint(Display* d, WindowId w);

// Whether `upper`'s top-level is above `lower`'s top-level in the root's stacking order.
bool isStackedAbove(Display* d, WindowId upper, WindowId lower);

// The names of the states in the window's _NET_WM_STATE ("_NET_WM_STATE_ABOVE" ...); empty when it has none
// or is gone.
std::vector<std::string> windowStates(Display* d, WindowId w);
// The window the window manager names active (_NET_ACTIVE_WINDOW on the root); 0 when it names none.
WindowId activeWindow(Display* d);
// The window's caption: _NET_WM_NAME, else WM_NAME; empty when it has none or is gone.
std::string windowName(Display* d, WindowId w);

// A request to the window manager to activate a window: a _NET_ACTIVE_WINDOW message sent to the root.
struct ActivationRequest {
    WindowId window = 0;
    long source = 0;  // 1: an application's own request, 2: one on the user's behalf (a pager, a task bar)
};

// Hears every activation request sent to the root from now on, as the window manager hears it, over a
// connection of its own: such requests go to every client that selects SubstructureNotify on the root.
class ActivationRequestWatch {
public:
    explicit ActivationRequestWatch(const std::string& displayName);
    ~ActivationRequestWatch();
    ActivationRequestWatch(const ActivationRequestWatch&) = delete;
    ActivationRequestWatch& operator=(const ActivationRequestWatch&) = delete;

    // The requests heard so far, oldest first.
    std::vector<ActivationRequest> requests();

private:
    Display* display_ = nullptr;
    unsigned long netActiveWindow_ = 0;  // the atom
    std::vector<ActivationRequest> heard_;
};

}  // namespace wiblet::e2e
