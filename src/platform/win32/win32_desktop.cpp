// The Win32 desktop's life: window classes, the hidden windows, where events go, the monitors,
// and the hand-over of exceptions raised inside the system's callbacks.
#include "platform/win32/win32_desktop.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace wiblet::win32 {

namespace {

constexpr const wchar_t* kWindowClassName = L"Wiblet.Window";
constexpr const wchar_t* kHiddenClassName = L"Wiblet.Hidden";

// NOTE: under Wine one reading of all the metrics costs many round trips to the wine server,
// while the portable side
// reads them again after every message pump, once or more in every frame of the stream. Windows
// announces every change of them (WM_DISPLAYCHANGE, WM_SETTINGCHANGE for the work area) and the
// cache is dropped then; a platform that does not announce a change of the work area is still
// followed within this time.
constexpr ULONGLONG kMetricsLifetimeMs = 250;

}  // namespace

WindowClass::WindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) : instance_(instance), name_(name)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // NOTE: no class brush: each window paints its own colour in WM_ERASEBKGND, so a colour change
    // needs no per-window class and no SetClassLongPtr race between windows.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = name;
    if (RegisterClassExW(&windowClass) == 0) {
        throw std::runtime_error("The window class could not be registered.");
    }
}

WindowClass::~WindowClass()
{
    UnregisterClassW(name_, instance_);
}

Win32Desktop::Win32Desktop(HINSTANCE instance)
    : instance_(instance), windowClass_(instance, kWindowClassName, &Win32Desktop::windowProcedure),
      hiddenClass_(instance, kHiddenClassName, &Win32Desktop::hiddenProcedure)
{
    // NOTE: a message-only window (parent HWND_MESSAGE) receives WM_TIMER like any other but is
    // never enumerated, shown or activated, so the timers do not depend on any window of the
    // system existing.
    timerWindow_.reset(
        CreateWindowExW(0, hiddenClass_.name(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr));
    // NOTE: broadcasts (WM_DISPLAYCHANGE, WM_SETTINGCHANGE, WM_ENDSESSION) reach top-level
    // windows only, never a message-only one; this one is never shown.
    hiddenWindow_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, hiddenClass_.name(), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, instance_, nullptr));
    if (!timerWindow_ || !hiddenWindow_) {
        throw std::runtime_error("The program's hidden windows could not be created.");
    }
    SetWindowLongPtrW(timerWindow_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hiddenWindow_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Desktop::~Win32Desktop()
{
    input_ = nullptr;
    for (const auto& entry : timers_) {
        KillTimer(timerWindow_.get(), entry.first);
    }
    SetWindowLongPtrW(timerWindow_.get(), GWLP_USERDATA, 0);
    SetWindowLongPtrW(hiddenWindow_.get(), GWLP_USERDATA, 0);
}

void Win32Desktop::attach(forms::Input& input)
{
    input_ = &input;
}

LRESULT CALLBACK Win32Desktop::hiddenProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Refused: the hidden windows live as long as the desktop.
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        break;
    }
    if (auto* desktop = fromInteger<Win32Desktop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); desktop != nullptr) {
        desktop->handleHiddenMessage(message, wParam);
        if (message == WM_TIMER) {
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

namespace {

forms::Rect pixelsOf(const RECT& r)
{
    return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
            static_cast<std::int32_t>(r.bottom)};
}

// Adds a monitor of EnumDisplayMonitors to the list, the primary in front.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC /*dc*/, LPRECT /*clip*/, LPARAM list)
{
    auto& monitors = *fromInteger<std::vector<forms::Monitor>*>(list);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info) != 0) {
        const forms::Monitor found{pixelsOf(info.rcMonitor), pixelsOf(info.rcWork)};
        if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
            monitors.insert(monitors.begin(), found);
        } else {
            monitors.push_back(found);
        }
    }
    return TRUE;
}

}  // namespace

const forms::ScreenMetrics& Win32Desktop::metrics()
{
    const ULONGLONG now = GetTickCount64();
    if (metrics_ && now - metrics_->takenAt < kMetricsLifetimeMs) {
        return metrics_->metrics;
    }
    forms::ScreenMetrics fresh;
    const ScreenDc screen;
    const int dpiX = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    const int dpiY = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    // A DPI of 0 would divide by zero; the contract's defaults (96 DPI) stay in place then.
    if (dpiX > 0) {
        fresh.twipsPerPixelX = 1440.0F / static_cast<float>(dpiX);
    }
    if (dpiY > 0) {
        fresh.twipsPerPixelY = 1440.0F / static_cast<float>(dpiY);
    }
    // Every monitor of the virtual screen, with the work area its taskbar and panels leave.
    EnumDisplayMonitors(nullptr, nullptr, &addMonitor, reinterpret_cast<LPARAM>(&fresh.monitors));
    if (fresh.monitors.empty()) {
        // The primary alone, as the older metrics have it.
        forms::Monitor primary;
        primary.bounds = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT workArea{};
        primary.workArea =
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0) != 0 ? pixelsOf(workArea) : primary.bounds;
        fresh.monitors.push_back(primary);
    }
    metrics_ = CachedMetrics{std::move(fresh), now};
    return metrics_->metrics;
}

void Win32Desktop::keepCurrentException()
{
    // The first one wins: a later one is most likely a consequence of it.
    if (!pending_) {
        pending_ = std::current_exception();
    }
    // The modal loops of the system would otherwise go on until the user ends them.
    if (openDialog_ != nullptr) {
        EndDialog(openDialog_, IDABORT);
    }
    if (menuOpen_) {
        EndMenu();
    }
}

void Win32Desktop::rethrowPending()
{
    if (pending_) {
        std::rethrow_exception(std::exchange(pending_, nullptr));
    }
}

}  // namespace wiblet::win32
