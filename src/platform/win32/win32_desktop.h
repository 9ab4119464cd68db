// The Win32 backend: forms::Desktop on the Windows API (USER and GDI), for Wiblet.exe.
//
// Implements every Desktop method:
//   - a whole-number device scale: the program is aware of each monitor's DPI (the manifest, and
//     the API where the manifest is not read) and shows each pixel of the system's 96-dpi grid as
//     s x s device pixels, s the primary monitor's DPI / 96 rounded (halves up), at least 1, and
//     no larger than one at which the figure takes a quarter of the lowest monitor's height, taken
//     at the start for the program's whole life and for every monitor: 15 twips per grid pixel;
//   - the monitors and their work areas from EnumDisplayMonitors and GetMonitorInfo (the primary
//     alone from GetSystemMetrics and SPI_GETWORKAREA should that fail), in grid pixels, kept
//     between calls until the system announces a display or work-area change, and for 250 ms at
//     most;
//   - borderless WS_EX_TOOLWINDOW windows of one registered class (WS_POPUP; without any style
//     bits where they are never activated, see createWindow), background colour and picture
//     painted by the backend (the picture enlarged pixel for pixel), outlines through
//     ExtCreateRegion + SetWindowRgn (which also lets clicks on the cut-away pixels through), each
//     rectangle times the scale, topmost through SetWindowPos(HWND_TOPMOST);
//     Activation::Never windows carry WS_EX_NOACTIVATE and are shown, raised and clicked without
//     ever being activated; that window, the stream's overlay, is where the screen is composed a
//     layered window only as large as the stream (win32_overlay.h);
//   - mouse presses and moves, WM_CLOSE, the end of the session and display and work-area changes
//     (WM_DISPLAYCHANGE, WM_SETTINGCHANGE with SPI_SETWORKAREA) as Input calls;
//   - the move loop as the window manager's own (WM_NCLBUTTONDOWN on HTCAPTION), the popup menu
//     through TrackPopupMenuEx, activation by caption through SetForegroundWindow, the foreground
//     window, its caption (GetWindowTextA) and its rectangle (GetWindowRect);
//   - timers as SetTimer ids on one hidden message-only window (a timer with a first delay of
//     its own runs at that delay until its first tick, then at its interval); a second hidden
//     (top-level) window hears the system's broadcasts (display and settings changes, the
//     session's end) and owns the dialogs;
//   - message pumping with PeekMessageW / GetMessageW (the engine skips pumps that come too
//     close after one another);
//   - MessageBoxW, and any DialogSpec as a dialog whose frame is the resource IDD_DIALOG_FRAME and
//     whose controls, fonts and lines are made from the DialogSpec at run time, its places times
//     the scale and its fonts at the dialog's DPI;
//   - a named mutex for the single instance, the executable's folder, the per-user settings
//     folder (%APPDATA%\Wiblet, from the shell's known folders), the command line, and
//     ExitProcess.
//
// Limits:
//   - startTimer and startTimerAfter return 0 (no timer) when SetTimer fails; intervals and first
//     delays below the system's minimum (USER_TIMER_MINIMUM, 10 ms) are raised to it by the
//     system. A first delay outside 1 .. interval is held to that range.
//   - runDialog returns at once, without calling onShown, when the dialog cannot be created. A
//     dialog's own icon can only be PictureId::Icon (any other picture gives it none); a Picture
//     control shows PictureId::Icon or PictureId::Figure, and nothing for PictureId::None.
//   - Under Wine a window can stand anywhere only while Wine keeps it out of the X window
//     manager's hands (see createWindow).
//   - popupMenu returns 0 when a menu is already open (the system runs one at a time).
//   - dragWindow returns at once when the left button is not down as of the press being handled:
//     there is nothing to drag, and the move loop would wait for a release that never comes. A
//     gesture whose release is in already (a click) ends without the move loop, the window moved
//     by what the pointer moved.
//   - A window destroyed behind the backend's back (by the system, say) stays known by its id:
//     every call on it is ignored, windowRect gives an empty rectangle, isVisible false and
//     setOutline / raiseTopMost false.
//   - Events that come before attach() are dropped.
//   - Monitors of another DPI than the primary's show the windows at the primary's scale too (no
//     window is resized when it moves onto one), and a change of the DPI while the program runs
//     takes effect at its next start; the menu, drawn by the system, follows the monitor's DPI.
//   - An exception thrown by an Input call or by onShown cannot cross the system's callback
//     frames; it is kept and rethrown where the backend's own code regains control: after the
//     DispatchMessageW of pumpMessages / runMessageLoop, or when dragWindow, popupMenu,
//     messageBox or runDialog returns. An open dialog or popup menu is closed at once then.
#pragma once

#include "forms/desktop.h"
#include "forms/device_scale.h"
#include "forms/id_table.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_handles.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wiblet::win32 {

class OverlayWindow;

// A registered window class, unregistered with its owner.
class WindowClass {
public:
    WindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure);
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;
    WindowClass(WindowClass&&) = delete;
    WindowClass& operator=(WindowClass&&) = delete;
    ~WindowClass();
    [[nodiscard]] const wchar_t* name() const { return name_; }

private:
    HINSTANCE instance_;
    const wchar_t* name_;
};

// Declares the process aware of each monitor's DPI where the manifest has not (older systems read
// only part of it); before any window is made.
void declareDpiAwareness();

class Win32Desktop final : public forms::Desktop {
public:
    explicit Win32Desktop(HINSTANCE instance);
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;
    Win32Desktop(Win32Desktop&&) = delete;
    Win32Desktop& operator=(Win32Desktop&&) = delete;
    ~Win32Desktop() override;

    void attach(forms::Input& input) override;
    const forms::ScreenMetrics& metrics() override;

    forms::WindowId createWindow(const forms::WindowSpec& request) override;
    void destroyWindow(forms::WindowId window) override;
    forms::Rect windowRect(forms::WindowId window) override;
    void moveWindow(forms::WindowId window, forms::Rect rect) override;
    void setBackground(forms::WindowId window, forms::Rgb colour) override;
    void setPicture(forms::WindowId window, forms::PictureId picture) override;
    bool setOutline(forms::WindowId window, const forms::Region& outline) override;
    void showWindow(forms::WindowId window) override;
    void hideWindow(forms::WindowId window) override;
    bool isVisible(forms::WindowId window) override;
    bool raiseTopMost(forms::WindowId window) override;

    void dragWindow(forms::WindowId window) override;
    int popupMenu(const std::vector<forms::MenuEntry>& menu) override;
    void activateWindowCaptioned(std::string_view caption) override;
    forms::NativeWindow foregroundWindow() override;
    std::string windowCaption(forms::NativeWindow window, std::size_t maxBytes) override;
    std::optional<forms::Rect> nativeWindowRect(forms::NativeWindow window) override;

    forms::TimerId startTimer(int intervalMs) override;
    forms::TimerId startTimerAfter(int intervalMs, int firstDelayMs) override;
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    void runMessageLoop() override;

    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown) override;

    bool anotherInstanceRunning() override;
    std::string executableFolder() override;
    std::string perUserSettingsFolder() override;
    std::string commandLine() override;
    [[noreturn]] void endProcess(int exitCode) override;

private:
    // What the backend keeps for one window of the system. Held by pointer, so that the window
    // procedure's pointer to it stays valid while the table changes.
    struct Window {
        Window() = default;
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;
        Window(Window&&) = delete;
        Window& operator=(Window&&) = delete;
        ~Window();

        Win32Desktop* desktop = nullptr;
        forms::WindowId id = 0;
        std::string caption;
        forms::Activation activation = forms::Activation::Normal;
        BrushHandle background;
        forms::PictureId picture = forms::PictureId::None;
        std::unique_ptr<OverlayWindow> overlay;  // the stream's overlay: the Activation::Never window
        WindowHandle hwnd;                       // empty once the window is gone
    };

    struct Timer {
        UINT intervalMs = 0;
        bool firstDelayPending = false;  // runs at its first delay until the first tick
    };

    struct DialogRun;

    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The timer window and the hidden top-level window.
    static LRESULT CALLBACK hiddenProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // The live window handle of an id, or nullptr for an unknown or vanished window.
    [[nodiscard]] HWND handleOf(forms::WindowId window) const;
    // The lowest-id visible window of the system that may be activated and, when a caption is
    // given, bears it; nullptr when there is none.
    [[nodiscard]] HWND activatableWindow(const std::optional<std::string_view>& caption) const;

    // Mouse, close and the session's end, turned into Input calls. True when the message was one
    // of them; the window may be gone afterwards.
    bool handleWindowInput(forms::WindowId window, UINT message, WPARAM wParam, LPARAM lParam);
    void handleHiddenMessage(UINT message, WPARAM wParam);
    void onTimer(forms::TimerId timer);
    // Runs an Input call (or the portable side's onShown) from inside a system callback, keeping
    // what it throws.
    template <typename Call> void deliver(Call&& call);

    // The dots per inch the dialog's text is drawn for.
    [[nodiscard]] int dpiOf(HWND dialog) const;
    void paintBackground(const Window& window, HDC dc) const;
    // The picture at the device scale at the DC's origin.
    void paintPicture(forms::PictureId picture, HDC dc);
    HBITMAP figureBitmap();
    HICON programIcon();
    // The program's icon at the device scale, its top-left corner at the device pixel.
    void drawIcon(HDC dc, int left, int top);
    // Leaves a window that a move loop left off the grid at the nearest grid pixel.
    void snapToGrid(HWND hwnd) const;

    void buildDialog(HWND dialog, DialogRun& run);
    void paintDialogLines(HWND dialog, const DialogRun& run) const;

    // Inside a catch block of a system callback: keeps the exception for rethrowPending and ends
    // the dialog or popup menu that is open, so that control comes back to the backend's code.
    void keepCurrentException();
    void rethrowPending();

    HINSTANCE instance_;
    forms::DeviceScale scale_;
    forms::Input* input_ = nullptr;
    WindowClass windowClass_;
    WindowClass hiddenClass_;
    WindowHandle timerWindow_;
    WindowHandle hiddenWindow_;  // owner of the dialogs, listener for system broadcasts
    forms::IdTable<std::unique_ptr<Window>> windows_;
    forms::IdTable<Timer> timers_;
    BitmapHandle figure_;
    IconHandle icon_;
    std::vector<forms::Rect> deviceOutline_;  // an outline at the device scale, kept between frames
    struct CachedMetrics {
        forms::ScreenMetrics metrics;
        ULONGLONG takenAt = 0;  // GetTickCount64
    };
    std::optional<CachedMetrics> metrics_;
    HWND openDialog_ = nullptr;  // the innermost dialog that runDialog shows now
    bool menuOpen_ = false;
    KernelHandle instanceMutex_;
    std::optional<bool> anotherInstance_;
    std::exception_ptr pending_;
};

template <typename Call> void Win32Desktop::deliver(Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (...) {
        keepCurrentException();
    }
}

}  // namespace wiblet::win32
