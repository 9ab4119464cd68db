// Windows on Win32: the system's own (creation, placement, painting, outlines, the topmost band,
// the move loop, activation) and any top-level window of the desktop (the foreground window,
// its caption and its rectangle).
//
// Every window of the system is borderless (no frame, no caption bar) with WS_EX_TOOLWINDOW,
// which keeps it off the taskbar and out of Alt+Tab: a WS_POPUP, or a top-level window with no
// style bits at all where it is never activated (see createWindow). The backend paints the
// background colour and the picture itself; the outline is the window region, which also decides
// where clicks land. Places and outlines come in grid pixels and go to the system times the
// device scale; what the system reports comes back to the grid.
#include "forms/overlay_box.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_overlay.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace wiblet::win32 {

Win32Desktop::Window::~Window()
{
    // Messages sent while the window is being destroyed must not reach this half-destroyed record.
    if (hwnd) {
        SetWindowLongPtrW(hwnd.get(), GWLP_USERDATA, 0);
    }
}

LRESULT CALLBACK Win32Desktop::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = fromInteger<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* window = fromInteger<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_ERASEBKGND:
        window->desktop->paintBackground(*window, fromInteger<HDC>(wParam));
        return 1;
    case WM_PAINT: {
        if (window->picture == forms::PictureId::None) {
            // Nothing to draw over the background: a pending erase runs now and the update region
            // is done with. NOTE: under Wine BeginPaint and EndPaint cost seven round trips to the
            // wine server and this four, on every re-cut of the stream's overlay.
            RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASENOW | RDW_NOCHILDREN);
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        const PaintScope paint(hwnd);
        window->desktop->paintPicture(window->picture, paint.dc());
        return 0;
    }
    case WM_NCPAINT:
        // No window of the system has a frame or a caption bar: there is nothing to paint outside
        // the client area. NOTE: Wine's default handling takes a window DC and, for a top-level
        // window, tells its desktop process about it by a message across processes, on every
        // re-cut of the outline.
        return 0;
    case WM_WINDOWPOSCHANGING:
        // NOTE: the default handling holds a top-level window that is not a popup (see
        // createWindow) to the minimum and maximum tracking sizes of a framed window; a window
        // that is never activated takes any size, as the popup does.
        if (window->activation == forms::Activation::Never) {
            return 0;
        }
        break;
    case WM_DPICHANGED:
        // NOTE: the default would leave the window as it is too; said here since the program shows
        // every window at one scale on every monitor, whatever the monitor's DPI.
        return 0;
    case WM_MOUSEACTIVATE:
        // NOTE: WS_EX_NOACTIVATE alone does not stop a click from activating the window on every
        // system; answering MA_NOACTIVATE does.
        if (window->activation == forms::Activation::Never) {
            return MA_NOACTIVATE;
        }
        break;
    case WM_NCDESTROY:
        // Destroyed behind the backend's back (or by it): the handle must not be used again.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd.release();
        break;
    default:
        // The record may be gone once an Input call returns: nothing of it is touched after.
        if (window->desktop->handleWindowInput(window->id, message, wParam, lParam)) {
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Win32Desktop::handleOf(forms::WindowId window) const
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    return found == nullptr ? nullptr : (*found)->hwnd.get();
}

forms::WindowId Win32Desktop::createWindow(const forms::WindowSpec& request)
{
    auto record = std::make_unique<Window>();
    Window& window = *record;
    window.desktop = this;
    window.caption = request.caption;
    window.activation = request.activation;
    window.background.reset(CreateSolidBrush(toColorRef(request.background)));
    // In the table before the window exists: the messages of its creation already look it up.
    window.id = windows_.insert(std::move(record));

    // NOTE: Wine's X11 driver hands a top-level window to the X window manager ("managed") once
    // it is shown activated, moved or re-cut while active, or is a popup that covers the work
    // area, and never takes it back; a window manager may then keep part of it on the screen
    // (openbox keeps a tenth), and Wine re-announces a managed window to it (its full-screen,
    // above and taskbar states, its hints, a configure request) on every SetWindowPos, which
    // every SetWindowRgn makes: a dozen messages and the window manager's work for each frame
    // of the stream's overlay. No style of a window that can be activated avoids that, and on
    // Windows there is no such manager, so such a window keeps what Windows shows: where it must
    // stand anywhere under Wine, the prefix's X11 Driver setting Managed=N (for Wiblet.exe
    // alone, under AppDefaults) keeps every window of the program unmanaged. A window that is
    // never activated is made a top-level window with neither WS_POPUP nor a caption or frame:
    // borderless on Windows just as the popup, and never managed by Wine whatever its size.
    // Only the popup can be created captionless (any other top-level window gets WS_CAPTION at
    // creation, and with it the window manager), so the style changes once the window exists,
    // hidden, empty and 0 x 0.
    DWORD exStyle = WS_EX_TOOLWINDOW;
    const OverlayForm overlayForm = overlayFormNow();
    if (request.activation == forms::Activation::Never) {
        exStyle |= WS_EX_NOACTIVATE;
        if (overlayForm == OverlayForm::Layered) {
            // Shown only by its pixels, and every click goes through it to the window beneath.
            exStyle |= WS_EX_LAYERED | WS_EX_TRANSPARENT;
        }
    }
    const std::wstring caption = toWide(request.caption);
    window.hwnd.reset(CreateWindowExW(exStyle, windowClass_.name(), caption.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, instance_, &window));
    if (!window.hwnd) {
        windows_.take(window.id);
        return 0;
    }
    if (request.activation == forms::Activation::Never) {
        SetWindowLongPtrW(window.hwnd.get(), GWL_STYLE, WS_CLIPSIBLINGS);
        // The frame is computed anew only when told (SWP_FRAMECHANGED).
        SetWindowPos(window.hwnd.get(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // The one window that is never activated is the stream's overlay; the backend itself shows
        // its whole form.
        if (overlayForm != OverlayForm::Whole) {
            window.overlay = std::make_unique<OverlayWindow>(window.hwnd.get(), overlayForm, request.background,
                                                             scale_.toDevice(forms::kOverlayBoxSlack));
        }
    }
    return window.id;
}

void Win32Desktop::destroyWindow(forms::WindowId window)
{
    // Out of the table first, so that nothing the destruction sends can find it half torn down.
    windows_.take(window);
}

forms::Rect Win32Desktop::windowRect(forms::WindowId window)
{
    if (const std::unique_ptr<Window>* found = windows_.find(window);
        found != nullptr && (*found)->hwnd && (*found)->overlay) {
        // Its window covers only the stream's box; the system's overlay covers its whole place.
        return scale_.toGrid((*found)->overlay->asked());
    }
    RECT rect{};
    const HWND hwnd = handleOf(window);
    if (hwnd == nullptr || GetWindowRect(hwnd, &rect) == 0) {
        return {};
    }
    return scale_.toGrid(forms::Rect{rect.left, rect.top, rect.right, rect.bottom});
}

void Win32Desktop::moveWindow(forms::WindowId window, forms::Rect grid)
{
    const HWND hwnd = handleOf(window);
    if (hwnd == nullptr) {
        return;
    }
    forms::Rect rect = scale_.toDevice(grid);
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    if (const std::unique_ptr<Window>* found = windows_.find(window); found != nullptr && (*found)->overlay) {
        (*found)->overlay->place(rect);
        return;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::setBackground(forms::WindowId window, forms::Rgb colour)
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    if (found == nullptr) {
        return;
    }
    BrushHandle brush(CreateSolidBrush(toColorRef(colour)));
    if (!brush) {
        return;
    }
    (*found)->background = std::move(brush);
    if ((*found)->overlay) {
        (*found)->overlay->setColour(colour);
    }
    if (const HWND hwnd = (*found)->hwnd.get(); hwnd != nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void Win32Desktop::setPicture(forms::WindowId window, forms::PictureId picture)
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    if (found == nullptr) {
        return;
    }
    (*found)->picture = picture;
    if (const HWND hwnd = (*found)->hwnd.get(); hwnd != nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void Win32Desktop::paintBackground(const Window& window, HDC dc) const
{
    RECT client{};
    GetClientRect(window.hwnd.get(), &client);
    if (window.background) {
        FillRect(dc, &client, window.background.get());
    }
}

void Win32Desktop::paintPicture(forms::PictureId picture, HDC dc)
{
    switch (picture) {
    case forms::PictureId::None:
        break;
    case forms::PictureId::Figure: {
        const HBITMAP bitmap = figureBitmap();
        BITMAP info{};
        if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) {
            break;
        }
        const MemoryDc source(CreateCompatibleDC(dc));
        if (!source) {
            break;
        }
        const SelectedObject selected(source.get(), bitmap);
        if (scale_.isOne()) {
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
            break;
        }
        // Enlarged pixel for pixel: each picture pixel a square of s x s, nothing smoothed.
        const int before = SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, scale_.toDevice(info.bmWidth), scale_.toDevice(info.bmHeight), source.get(), 0, 0,
                   info.bmWidth, info.bmHeight, SRCCOPY);
        SetStretchBltMode(dc, before);
        break;
    }
    case forms::PictureId::Icon:
        drawIcon(dc, 0, 0);
        break;
    }
}

HBITMAP Win32Desktop::figureBitmap()
{
    if (!figure_) {
        // NOTE: LR_CREATEDIBSECTION keeps the picture's own 24-bit colours; a device-dependent
        // bitmap would be reduced to the screen's format when the screen has fewer colours.
        figure_.reset(static_cast<HBITMAP>(
            LoadImageW(instance_, MAKEINTRESOURCEW(IDB_FIGURE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    }
    return figure_.get();
}

void Win32Desktop::drawIcon(HDC dc, int left, int top)
{
    const HICON icon = programIcon();
    if (icon == nullptr) {
        return;
    }
    // Enlarged pixel for pixel, as the figure is.
    const int before = SetStretchBltMode(dc, COLORONCOLOR);
    DrawIconEx(dc, left, top, icon, scale_.toDevice(32), scale_.toDevice(32), 0, nullptr, DI_NORMAL);
    SetStretchBltMode(dc, before);
}

HICON Win32Desktop::programIcon()
{
    if (!icon_) {
        icon_.reset(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_WIBLET), IMAGE_ICON, 32, 32, 0)));
    }
    return icon_.get();
}

bool Win32Desktop::setOutline(forms::WindowId window, const forms::Region& outline)
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    if (found == nullptr || !(*found)->hwnd) {
        return false;
    }
    const HWND hwnd = (*found)->hwnd.get();
    // NOTE: at scale 1 the outline goes as it is, not through a copy.
    std::span<const forms::Rect> device = outline.rects();
    if (!scale_.isOne()) {
        scale_.toDevice(outline.rects(), deviceOutline_);
        device = deviceOutline_;
    }
    if ((*found)->overlay) {
        return (*found)->overlay->setOutline(device);
    }
    return cutWindowTo(hwnd, device);
}

void Win32Desktop::showWindow(forms::WindowId window)
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    if (found == nullptr || !(*found)->hwnd) {
        return;
    }
    const bool activate = (*found)->activation == forms::Activation::Normal;
    if ((*found)->overlay) {
        (*found)->overlay->beforeShow();
    }
    ShowWindow((*found)->hwnd.get(), activate ? SW_SHOW : SW_SHOWNOACTIVATE);
}

void Win32Desktop::hideWindow(forms::WindowId window)
{
    if (const HWND hwnd = handleOf(window); hwnd != nullptr) {
        ShowWindow(hwnd, SW_HIDE);
    }
}

bool Win32Desktop::isVisible(forms::WindowId window)
{
    const HWND hwnd = handleOf(window);
    return hwnd != nullptr && IsWindowVisible(hwnd) != 0;
}

bool Win32Desktop::raiseTopMost(forms::WindowId window)
{
    const std::unique_ptr<Window>* found = windows_.find(window);
    if (found == nullptr || !(*found)->hwnd) {
        return false;
    }
    const HWND hwnd = (*found)->hwnd.get();
    if ((*found)->overlay) {
        (*found)->overlay->beforeShow();
    }
    UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    if ((*found)->activation == forms::Activation::Never) {
        flags |= SWP_NOACTIVATE;
    }
    return SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, flags) != 0;
}

void Win32Desktop::dragWindow(forms::WindowId window)
{
    const HWND hwnd = handleOf(window);
    if (hwnd == nullptr || GetKeyState(VK_LBUTTON) >= 0) {
        return;  // the left button is not down as of the message being handled: nothing to drag
    }
    const DWORD pressedAt = GetMessagePos();
    // The physical left button is the right one when the buttons are swapped.
    const int physicalLeft = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    if (GetAsyncKeyState(physicalLeft) < 0) {
        // The window manager's own move loop, as for a press on a caption bar: it holds the mouse
        // and dispatches every other message (the timers among them) until the button is let go.
        ReleaseCapture();
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(pressedAt));
        snapToGrid(hwnd);
        rethrowPending();
        return;
    }
    // NOTE: the button is up already: the whole gesture is in (a click comes as a press and a
    // release at once). The move loop would take the release at once on Windows, but where the
    // window manager runs the move (Wine hands a managed window's move to the X window manager),
    // a move begun after the release follows the pointer until the next click. So the gesture's
    // mouse messages are taken here as the loop would take them, up to the release, and the
    // window moves by what the pointer moved between press and release. A release outside the
    // window went to the window beneath, not here: the pointer's place now stands for it.
    POINT releasedAt{};
    GetCursorPos(&releasedAt);
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) != 0) {
        if (message.message == WM_LBUTTONUP) {
            releasedAt = message.pt;
            break;
        }
    }
    const int dx = releasedAt.x - static_cast<short>(LOWORD(pressedAt));
    const int dy = releasedAt.y - static_cast<short>(HIWORD(pressedAt));
    RECT rect{};
    if ((dx != 0 || dy != 0) && GetWindowRect(hwnd, &rect) != 0) {
        SetWindowPos(hwnd, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        snapToGrid(hwnd);
    }
    rethrowPending();
}

void Win32Desktop::snapToGrid(HWND hwnd) const
{
    RECT rect{};
    if (scale_.isOne() || GetWindowRect(hwnd, &rect) == 0) {
        return;
    }
    // The move loop moves the window by device pixels; the system knows it at the nearest grid pixel,
    // and that is where it stands.
    const int left = scale_.toDevice(scale_.edgeToGrid(rect.left));
    const int top = scale_.toDevice(scale_.edgeToGrid(rect.top));
    if (left != rect.left || top != rect.top) {
        SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

HWND Win32Desktop::activatableWindow(const std::optional<std::string_view>& caption) const
{
    forms::WindowId best = 0;
    HWND bestHandle = nullptr;
    for (const auto& [id, window] : windows_) {
        const HWND hwnd = window->hwnd.get();
        if (hwnd == nullptr || window->activation != forms::Activation::Normal || IsWindowVisible(hwnd) == 0) {
            continue;
        }
        if (caption && window->caption != *caption) {
            continue;
        }
        if (best == 0 || id < best) {
            best = id;
            bestHandle = hwnd;
        }
    }
    return bestHandle;
}

void Win32Desktop::activateWindowCaptioned(std::string_view caption)
{
    // Only a window that may be activated: an Activation::Never window (the stream's overlay)
    // brought to the foreground would take the keyboard from the user's window.
    if (const HWND target = activatableWindow(caption); target != nullptr) {
        SetForegroundWindow(target);
    }
}

forms::NativeWindow Win32Desktop::foregroundWindow()
{
    return toNative(GetForegroundWindow());
}

std::string Win32Desktop::windowCaption(forms::NativeWindow window, std::size_t maxBytes)
{
    const HWND hwnd = fromNative(window);
    if (hwnd == nullptr || maxBytes == 0) {
        return {};
    }
    // GetWindowTextA counts the terminating NUL: a buffer of maxBytes + 1 lets maxBytes arrive.
    const std::size_t capacity = std::min<std::size_t>(maxBytes, INT_MAX - 1) + 1;
    std::string text(capacity, '\0');
    const int copied = GetWindowTextA(hwnd, text.data(), static_cast<int>(capacity));
    text.resize(static_cast<std::size_t>(std::clamp(copied, 0, static_cast<int>(capacity) - 1)));
    // The caption is the text before the first NUL, whatever the count said.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<forms::Rect> Win32Desktop::nativeWindowRect(forms::NativeWindow window)
{
    const HWND hwnd = fromNative(window);
    RECT rect{};
    if (hwnd == nullptr || GetWindowRect(hwnd, &rect) == 0) {
        return std::nullopt;
    }
    return scale_.toGrid(forms::Rect{rect.left, rect.top, rect.right, rect.bottom});
}

}  // namespace wiblet::win32
