// The whole contract between Wiblet and a platform.
//
// Everything here is in pixels and opaque ids. The forms engine (form.h, engine.h) turns it into
// windows with twips properties; the system's code reaches the platform only through the engine.
// The pixels are those of the 96-dpi grid on every screen: a backend shows each as s x s device
// pixels of its screen, s the screen's whole-number device scale, and turns what the platform
// reports in device pixels back into grid pixels, both through forms::DeviceScale.
// Events go the other way through one surface, Input: a backend turns its platform's timer ticks,
// mouse events and close requests into Input calls and keeps nothing else of them.
//
// Every method is required. A backend that cannot do a thing says so in its return value (or,
// where there is none, in its file header); it never silently does nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/region.h"

namespace wiblet::forms {

// Opaque id of one of the system's own windows; 0 is never a window.
using WindowId = std::uint32_t;
// Opaque timer id; 0 is never a timer.
using TimerId = std::uint32_t;
// Any top-level window of the desktop, the system's own or another program's, as the platform
// names it (an HWND, an X window id); 0 is none.
using NativeWindow = std::uint64_t;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The pictures built into the executable.
enum class PictureId : std::uint8_t {
    None,
    Figure,  // the 18 x 49 statue
    Icon,    // the 32 x 32 program icon
};

// Whether showing or raising a window may take the keyboard focus and the foreground.
enum class Activation : std::uint8_t {
    Normal,  // like any top-level window
    Never,   // shown and raised without ever becoming the active window
};

// A top-level window as created. Every window of the system is borderless and has no taskbar
// button; it starts hidden at 0,0 with size 0 x 0 until moved. The window manager must let it
// stand anywhere, partly or wholly off the screen too.
struct WindowSpec {
    std::string caption;
    Rgb background{255, 255, 255};
    Activation activation = Activation::Normal;
};

// One monitor of the desktop, in screen pixels (right and bottom exclusive).
struct Monitor {
    Rect bounds;    // the whole monitor, taskbar included
    Rect workArea;  // what the panels and taskbars on it leave free
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The desktop as the platform reports it.
struct ScreenMetrics {
    // 1440 / the grid's DPI: 15 on every backend, whatever the screen's DPI and device scale.
    float twipsPerPixelX = 15.0F;
    float twipsPerPixelY = 15.0F;
    // Every monitor, the primary first. Screen coordinates have their origin at the primary's
    // top-left corner on Windows, at the X screen's on X; other monitors may lie at negative ones.
    std::vector<Monitor> monitors;
};

// --- mouse --------------------------------------------------------------------------------------

// Buttons as a press names one and a move names those held down (a bit set).
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;
// Shift keys held down (a bit set).
inline constexpr int kShiftKey = 1;
inline constexpr int kControlKey = 2;
inline constexpr int kAltKey = 4;

struct MouseEvent {
    int buttons = 0;  // a press: the one button pressed; a move: the buttons held down
    int shift = 0;
    int x = 0;  // window pixels from the window's top-left corner
    int y = 0;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// --- popup menu ---------------------------------------------------------------------------------

// One entry of a popup menu as the platform shows it. An item with a submenu opens it and has no
// command of its own; a separator is a line.
struct MenuEntry {
    std::string caption;
    bool separator = false;
    bool checked = false;
    int command = 0;  // > 0 for an item that can be chosen
    std::vector<MenuEntry> submenu;
};

// --- dialogs ------------------------------------------------------------------------------------

struct DialogFont {
    std::vector<std::string> families;  // the first that is installed; Win32 asks for the first
    double points = 9.0;
    bool bold = false;
    bool japaneseCharset = false;  // ask for the Shift-JIS character set
};

struct DialogControl {
    enum class Kind : std::uint8_t {
        DefaultButton,  // closes the dialog; Enter presses it; the only control with the focus
        Label,          // text, left and top aligned, no wrapping, takes no input
        Picture,        // a built-in picture at its natural size
    };
    Kind kind = Kind::Label;
    Rect place;  // client pixels
    std::string text;
    std::optional<DialogFont> font;  // none: the platform's default dialog font
    PictureId picture = PictureId::None;
};

// A horizontal line across the whole client width, drawn over the lines before it.
struct DialogLine {
    enum class Colour : std::uint8_t { White, WindowText };
    int top = 0;  // client row of its first pixel row
    int thickness = 1;
    Colour colour = Colour::WindowText;
};

// A modal dialog: fixed client size, a title bar with a close button only, no taskbar button,
// centred on the screen each time it is shown. The close button and the default button close it;
// Esc does nothing.
struct DialogSpec {
    std::string caption;
    Size client;
    PictureId icon = PictureId::None;
    std::vector<DialogControl> controls;  // in declaration order
    std::vector<DialogLine> lines;        // in declaration order
};

// --- events -------------------------------------------------------------------------------------

// What a backend tells the engine. Every call comes on the GUI thread, from the message loop or
// from inside a pump, a popup menu, a move loop or a dialog: handlers of the system may run
// nested inside one another, and the engine keeps them safe (a timer's tick never runs nested
// inside itself).
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    Input(Input&&) = delete;
    Input& operator=(Input&&) = delete;

    virtual void timerTick(TimerId timer) = 0;
    // A button pressed, or the mouse moved, over a visible pixel of the window.
    virtual void mousePress(WindowId window, const MouseEvent& event) = 0;
    virtual void mouseMove(WindowId window, const MouseEvent& event) = 0;
    // The window manager or the system asks the window to close (Alt+F4, WM_DELETE_WINDOW).
    virtual void closeRequested(WindowId window) = 0;
    // The user's session ends (log-off, shut-down).
    virtual void sessionEnding() = 0;
    // The monitors changed: one came, went, moved or changed its size or work area. The next
    // Desktop::metrics() reports them as they are now.
    virtual void monitorsChanged() = 0;

protected:
    ~Input() = default;
};

class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    Desktop(Desktop&&) = delete;
    Desktop& operator=(Desktop&&) = delete;
    virtual ~Desktop() = default;

    // Where events go from now on; the engine attaches itself once, before any other call.
    virtual void attach(Input& input) = 0;

    // --- screen -------------------------------------------------------------------------------
    // The metrics as they are now; the reference holds until the next call on the desktop.
    virtual const ScreenMetrics& metrics() = 0;

    // --- windows ------------------------------------------------------------------------------
    virtual WindowId createWindow(const WindowSpec& request) = 0;
    // Destroys the window and everything the backend holds for it. Unknown ids are ignored.
    virtual void destroyWindow(WindowId window) = 0;
    // Outer rectangle in screen pixels (right and bottom exclusive), as it is now: after a move
    // by the window manager too.
    virtual Rect windowRect(WindowId window) = 0;
    // Moves and sizes the window, outer edges in screen pixels, anywhere (off the screen too).
    virtual void moveWindow(WindowId window, Rect rect) = 0;
    virtual void setBackground(WindowId window, Rgb colour) = 0;
    // Draws the picture unscaled at the window's top-left corner.
    virtual void setPicture(WindowId window, PictureId picture) = 0;
    // Cuts the window to the union of the rectangles (window pixels), with redraw; clicks outside
    // the outline reach the windows beneath; an empty region shows nothing of the window. Returns
    // false when the platform refused. The engine never sends an outline the window already has.
    virtual bool setOutline(WindowId window, const Region& outline) = 0;
    virtual void showWindow(WindowId window) = 0;
    virtual void hideWindow(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    // Puts the window at the top of the always-on-top band and shows it, keeping place and size.
    // An Activation::Normal window may become the active one as the platform (or window manager)
    // lets a newly shown window; an Activation::Never window never does. Returns false when the
    // platform refused.
    virtual bool raiseTopMost(WindowId window) = 0;

    // --- mouse and the window manager ---------------------------------------------------------
    // The window manager's move loop for the window, as if the user had pressed the left button
    // on a caption bar: returns once the button is let go, with the window at its new place
    // (unmoved after a press and release without motion), on a whole grid pixel (where the loop
    // moved it by device pixels, the nearest). Timers keep ticking throughout.
    virtual void dragWindow(WindowId window) = 0;
    // Shows the menu as a popup at the mouse pointer and runs its modal loop, in which timers keep
    // ticking. Returns the command of the item chosen, or 0 when the menu was dismissed.
    virtual int popupMenu(const std::vector<MenuEntry>& menu) = 0;
    // Brings the system's own top-level window of that caption to the foreground, at once and
    // without waiting for the program to hold the focus. Nothing when it has none.
    virtual void activateWindowCaptioned(std::string_view caption) = 0;
    // The window that has the keyboard focus now, the system's own included; 0 when none has.
    virtual NativeWindow foregroundWindow() = 0;
    // The window's caption as the platform's single-byte text, cut to at most maxBytes bytes;
    // empty when it has none or the window is gone.
    virtual std::string windowCaption(NativeWindow window, std::size_t maxBytes) = 0;
    // The window's outer rectangle in screen pixels, its frame (title bar) included; nothing when
    // the window is gone or the query fails.
    virtual std::optional<Rect> nativeWindowRect(NativeWindow window) = 0;

    // --- time and messages --------------------------------------------------------------------
    // A periodic timer; each tick is an Input::timerTick with its id, from the message loop or
    // from inside pumpMessages, a popup, a move loop or a dialog. 0 when the platform refused.
    virtual TimerId startTimer(int intervalMs) = 0;
    // As startTimer, with the first tick after firstDelayMs (1 to intervalMs) and the next ones every
    // intervalMs: how a paused timer resumes on its old phase. The fallback keeps no phase.
    virtual TimerId startTimerAfter(int intervalMs, int firstDelayMs)
    {
        static_cast<void>(firstDelayMs);
        return startTimer(intervalMs);
    }
    // No tick of the timer comes after this. Unknown ids are ignored.
    virtual void stopTimer(TimerId timer) = 0;
    // Milliseconds on a clock that never goes back, for the phase of timers.
    virtual std::int64_t monotonicMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Handles every message pending now, then returns (no waiting).
    virtual void pumpMessages() = 0;
    // How long after a pump the engine skips the next ones: a pump costs the window system a
    // round trip even when nothing is pending, and the stream asks for hundreds a frame.
    virtual std::chrono::microseconds pumpQuietTime() { return std::chrono::microseconds(1000); }
    // Serves events until the process ends.
    virtual void runMessageLoop() = 0;

    // --- dialogs ------------------------------------------------------------------------------
    // Modal message box with an OK button only and no icon; returns when it is closed.
    virtual void messageBox(std::string_view text, std::string_view caption) = 0;
    // Runs the dialog modally, centred on the screen; onShown runs once it is visible. Returns
    // when the user has closed it.
    virtual void runDialog(const DialogSpec& dialog, const std::function<void()>& onShown) = 0;

    // --- process ------------------------------------------------------------------------------
    // True when another instance of the program already runs for this user and display. The
    // first caller holds the claim for the rest of its life.
    virtual bool anotherInstanceRunning() = 0;
    // The folder of the running executable, without a trailing separator except for a root;
    // empty when the platform cannot tell (the program then keeps no settings).
    virtual std::string executableFolder() = 0;
    // The folder of this user's own settings, for when the executable's folder keeps none
    // ($XDG_CONFIG_HOME/wiblet on Linux, %APPDATA%\Wiblet on Windows): absolute, without a
    // trailing separator, and possibly not made yet; empty when the platform cannot tell.
    virtual std::string perUserSettingsFolder() = 0;
    // The command-line text that follows the program's name.
    virtual std::string commandLine() = 0;
    // Ends the process at once with the status: no handler of the system runs any more.
    [[noreturn]] virtual void endProcess(int exitCode) = 0;
};

}  // namespace wiblet::forms
