// The whole contract between Wiblet and a platform.
//
// Everything here is in pixels and opaque ids. The forms engine (form.h, engine.h) turns it into
// windows with twips properties; the system's code never sees this interface directly except
// through the engine and the platform calls of api.h.
//
// Every method is required. A backend that cannot do a thing says so in its return value (or,
// where there is none, in its file header); it never silently does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forms/region.h"

namespace forms {

// Opaque window id; 0 is never a window.
using WindowId = std::uint32_t;
// Opaque timer id; 0 is never a timer.
using TimerId = std::uint32_t;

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
// button; it starts hidden at 0,0 with size 0 x 0 until moved.
struct WindowSpec {
    std::string caption;
    Rgb background{255, 255, 255};
    Activation activation = Activation::Normal;
};

// Metrics of the primary screen, in pixels, as the platform's system metrics report them.
struct ScreenMetrics {
    Size screen;                     // the whole screen, taskbar included
    float twipsPerPixelX = 15.0F;    // 1440 / horizontal DPI
    float twipsPerPixelY = 15.0F;    // 1440 / vertical DPI
    int fullScreenClientHeight = 0;  // SM_CYFULLSCREEN: client height of a maximised window
    int captionHeight = 0;           // SM_CYCAPTION: height of one caption bar
};

// A modal dialog that the backend builds and runs (the about box). The backend owns its look;
// the portable side names it and learns when it is up and when it is closed.
enum class DialogId : std::uint8_t {
    About,
};

class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    Desktop(Desktop&&) = delete;
    Desktop& operator=(Desktop&&) = delete;
    virtual ~Desktop() = default;

    // --- screen -------------------------------------------------------------------------------
    virtual ScreenMetrics metrics() = 0;

    // --- windows ------------------------------------------------------------------------------
    virtual WindowId createWindow(const WindowSpec& request) = 0;
    // Destroys the window and everything the backend holds for it. Unknown ids are ignored.
    virtual void destroyWindow(WindowId window) = 0;
    // Outer rectangle in screen pixels (right and bottom exclusive), as it is now: after a move
    // by the window manager too.
    virtual Rect windowRect(WindowId window) = 0;
    // Moves and sizes the window, outer edges in screen pixels.
    virtual void moveWindow(WindowId window, Rect rect) = 0;
    virtual void setBackground(WindowId window, Rgb colour) = 0;
    // Draws the picture unscaled at the window's top-left corner.
    virtual void setPicture(WindowId window, PictureId picture) = 0;
    // Cuts the window to the union of the rectangles (window pixels), with redraw; clicks outside
    // the outline reach the windows beneath; an empty region shows nothing of the window. Returns
    // false when the platform refused.
    virtual bool setOutline(WindowId window, const Region& outline) = 0;
    virtual void showWindow(WindowId window) = 0;
    virtual void hideWindow(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    // Puts the window at the top of the always-on-top band and shows it, keeping place and size.
    // An Activation::Normal window may become the active one as the platform (or window manager)
    // lets a newly shown window; an Activation::Never window never does. Returns false when the
    // platform refused.
    virtual bool raiseTopMost(WindowId window) = 0;

    // --- time and messages --------------------------------------------------------------------
    // A periodic timer. The callback runs from the message loop (or from pumpMessages) on the
    // GUI thread, never nested inside itself by the backend.
    virtual TimerId startTimer(int intervalMs, std::function<void()> onTick) = 0;
    virtual void stopTimer(TimerId timer) = 0;
    // Handles every message pending now, then returns (no waiting).
    virtual void pumpMessages() = 0;
    // Serves events until the process ends.
    virtual void runMessageLoop() = 0;

    // --- dialogs ------------------------------------------------------------------------------
    // Modal message box with an OK button only and no icon; returns when it is closed.
    virtual void messageBox(std::string_view text, std::string_view caption) = 0;
    // Runs the dialog modally, centred on the screen; onShown runs once it is visible. Returns
    // when the user has closed it.
    virtual void runDialog(DialogId dialog, const std::function<void()>& onShown) = 0;

    // --- process ------------------------------------------------------------------------------
    // True when another instance of the program already runs for this user and display. The
    // first caller holds the claim for the rest of its life.
    virtual bool anotherInstanceRunning() = 0;
    // The folder of the running executable, without a trailing separator except for a root.
    virtual std::string executableFolder() = 0;
    // The command-line text that follows the program's name.
    virtual std::string commandLine() = 0;
    // Ends the process at once: no handler of the system runs any more.
    [[noreturn]] virtual void endProcess(int exitCode) = 0;
};

}  // namespace forms
