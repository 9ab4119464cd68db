// The Win32 backend: forms::Desktop on the Windows API (USER and GDI), for Wiblet.exe.
//
// Implements every Desktop method:
//   - screen metrics from GetSystemMetrics and the screen DC's logical DPI (the program is
//     DPI-unaware, so on a scaled screen the system scales it and these are the scaled values),
//     kept between calls until the system announces a display or work-area change, and for
//     250 ms at most;
//   - borderless WS_POPUP | WS_EX_TOOLWINDOW windows of one registered class, background colour
//     and picture painted by the backend, outlines through ExtCreateRegion + SetWindowRgn, topmost
//     through SetWindowPos(HWND_TOPMOST); Activation::Never windows carry WS_EX_NOACTIVATE and
//     are shown, raised and clicked without ever being activated;
//   - timers as SetTimer ids on one hidden message-only window, dispatched by id; a second
//     hidden (top-level) window hears the system's display and settings broadcasts and owns
//     the about box;
//   - message pumping with PeekMessageW / GetMessageW; a pump within a millisecond of the last
//     one returns at once (see forms/pump_throttle.h);
//   - MessageBoxW, and the about box as a DIALOGEX resource laid out in pixels at run time;
//   - a named mutex for the single instance, the executable's folder, the command line, and
//     ExitProcess.
//
// Limits:
//   - startTimer returns 0 (no timer) when SetTimer fails; intervals below the system's minimum
//     (USER_TIMER_MINIMUM, 10 ms) are raised to it by the system.
//   - runDialog returns at once, without calling onShown, when the dialog cannot be created.
//   - A window destroyed behind the backend's back (by the system, say) stays known by its id: every call on it is
//   ignored, windowRect gives an empty
//     rectangle, isVisible false and setOutline / raiseTopMost false.
//   - WM_CLOSE (Alt+F4 on a focused figure) is refused: the Desktop contract has no way to tell
//     the portable side that a window wants to close.
//   - An exception thrown by a timer callback or by onShown cannot cross the system's callback
//     frames; it is kept and rethrown where the backend's own code regains control: after the
//     DispatchMessageW of pumpMessages / runMessageLoop, or when runDialog returns.
#pragma once

#include "forms/desktop.h"
#include "forms/pump_throttle.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_windows.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace win32 {

struct WindowTraits {
    static void close(HWND window) { DestroyWindow(window); }
};
using WindowHandle = UniqueHandle<HWND, WindowTraits>;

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

class Win32Desktop final : public forms::Desktop {
public:
    explicit Win32Desktop(HINSTANCE instance);
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;
    Win32Desktop(Win32Desktop&&) = delete;
    Win32Desktop& operator=(Win32Desktop&&) = delete;
    ~Win32Desktop() override;

    forms::ScreenMetrics metrics() override;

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

    forms::TimerId startTimer(int intervalMs, std::function<void()> onTick) override;
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    void runMessageLoop() override;

    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(forms::DialogId dialog, const std::function<void()>& onShown) override;

    bool anotherInstanceRunning() override;
    std::string executableFolder() override;
    std::string commandLine() override;
    [[noreturn]] void endProcess(int exitCode) override;

private:
    // What the backend keeps for one window of the system.
    struct Window {
        Window() = default;
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;
        Window(Window&&) = delete;
        Window& operator=(Window&&) = delete;
        ~Window();

        Win32Desktop* desktop = nullptr;
        forms::Activation activation = forms::Activation::Normal;
        BrushHandle background;
        forms::PictureId picture = forms::PictureId::None;
        std::optional<forms::Region> outline;  // the last one the system accepted
        WindowHandle hwnd;                     // empty once the window is gone
    };

    struct Timer {
        std::shared_ptr<const std::function<void()>> onTick;
        bool running = false;  // its callback is on the stack now
    };

    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The timer window and the hidden top-level window.
    static LRESULT CALLBACK hiddenProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK aboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // The live window handle of an id, or nullptr for an unknown or vanished window.
    HWND handleOf(forms::WindowId window) const;
    void paintBackground(const Window& window, HDC dc) const;
    void paintPicture(const Window& window, HDC dc);
    HBITMAP figureBitmap();
    HICON programIcon();
    void onTimer(forms::TimerId timer);
    // Inside a catch block of a system callback: keeps the exception for rethrowPending.
    void keepCurrentException();
    void rethrowPending();

    HINSTANCE instance_;
    WindowClass windowClass_;
    WindowClass hiddenClass_;
    WindowHandle timerWindow_;
    WindowHandle hiddenWindow_;  // owner of the about box, listener for system broadcasts
    std::unordered_map<forms::WindowId, std::unique_ptr<Window>> windows_;
    forms::WindowId nextWindowId_ = 1;
    std::map<forms::TimerId, Timer> timers_;
    forms::TimerId nextTimerId_ = 1;
    // NOTE: under Wine every PeekMessage is a round trip to the wine server (tens of
    // microseconds), so pumps that follow one another within a moment are skipped.
    forms::PumpThrottle pumpThrottle_;
    BitmapHandle figure_;
    IconHandle icon_;
    struct CachedMetrics {
        forms::ScreenMetrics metrics;
        ULONGLONG takenAt = 0;  // GetTickCount64
    };
    std::optional<CachedMetrics> metrics_;
    KernelHandle instanceMutex_;
    std::optional<bool> anotherInstance_;
    std::exception_ptr pending_;
};

}  // namespace win32
