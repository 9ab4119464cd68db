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

// The API's functions of newer systems than the oldest the program runs on, looked up where they are.
template <typename Function> Function systemFunction(const wchar_t* module, const char* name)
{
    // NOTE: only from the system folder, never from the executable's or the current one.
    HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr) {
        loaded = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return loaded != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                             : nullptr;
}

// The primary monitor's DPI: its effective DPI (Windows 8.1 and later), else the screen's, which a
// DPI-aware program gets unscaled; 96 when neither answers.
int primaryMonitorDpi()
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    if (const auto getDpiForMonitor = systemFunction<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (getDpiForMonitor(primary, kEffectiveDpi, &dpiX, &dpiY) == S_OK && dpiX > 0) {
            return static_cast<int>(dpiX);
        }
    }
    const WindowDc screen;
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? dpi : 96;
}

BOOL CALLBACK keepLowerHeight(HMONITOR /*monitor*/, HDC /*dc*/, LPRECT bounds, LPARAM data)
{
    LONG& lowest = *reinterpret_cast<LONG*>(data);
    const LONG height = bounds->bottom - bounds->top;
    if (height > 0 && (lowest == 0 || height < lowest)) {
        lowest = height;
    }
    return TRUE;
}

// The height of the lowest monitor in device pixels, for the largest scale at which the figure
// fits every monitor; the primary's when the monitors cannot be listed.
std::int32_t lowestMonitorHeight()
{
    LONG lowest = 0;
    if (EnumDisplayMonitors(nullptr, nullptr, keepLowerHeight, reinterpret_cast<LPARAM>(&lowest)) == 0 || lowest <= 0) {
        lowest = GetSystemMetrics(SM_CYSCREEN);
    }
    return static_cast<std::int32_t>(lowest);
}

}  // namespace

void declareDpiAwareness()
{
    // NOTE: the newest the system knows, one after the other; each fails harmlessly where the
    // manifest has declared the awareness already.
    using SetContextFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (const auto setContext = systemFunction<SetContextFunction>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE ||
            setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE) {
            return;
        }
    }
    using SetAwarenessFunction = HRESULT(WINAPI*)(int);
    constexpr int kPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
    if (const auto setAwareness = systemFunction<SetAwarenessFunction>(L"shcore.dll", "SetProcessDpiAwareness")) {
        if (setAwareness(kPerMonitorAware) == S_OK) {
            return;
        }
    }
    using SetAwareFunction = BOOL(WINAPI*)();
    if (const auto setAware = systemFunction<SetAwareFunction>(L"user32.dll", "SetProcessDPIAware")) {
        setAware();
    }
}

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
    : instance_(instance),
      scale_(forms::DeviceScale::ofDpi(primaryMonitorDpi()).fittingMonitorHeight(lowestMonitorHeight())),
      windowClass_(instance, kWindowClassName, &Win32Desktop::windowProcedure),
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

// What addMonitor fills: the monitors in device pixels, the primary first.
using DeviceMonitors = std::vector<forms::Monitor>;

// Adds a monitor of EnumDisplayMonitors to the list, the primary in front.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC /*dc*/, LPRECT /*clip*/, LPARAM list)
{
    auto& monitors = *fromInteger<DeviceMonitors*>(list);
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
    // 15 twips per grid pixel, the contract's defaults, at any DPI.
    forms::ScreenMetrics fresh;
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
    for (forms::Monitor& monitor : fresh.monitors) {
        monitor = {scale_.toGrid(monitor.bounds), scale_.toGrid(monitor.workArea)};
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
