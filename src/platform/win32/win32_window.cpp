// The system's windows on Win32: creation, placement, painting, outlines and the topmost band.
//
// Every window is a WS_POPUP (no border, no caption bar) with WS_EX_TOOLWINDOW, which keeps it
// off the taskbar and out of Alt+Tab. The backend paints the background colour and the picture
// itself; the outline is the window region, which also decides where clicks land.
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace win32 {

namespace {

COLORREF toColorRef(forms::Rgb colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

// The region as the RGNDATA block ExtCreateRegion reads: a 32-byte header, then the rectangles.
std::vector<std::byte> regionData(const forms::Region& outline)
{
    const std::vector<forms::Rect>& rects = outline.rects();
    const forms::Rect bounds = outline.bounds();
    RGNDATAHEADER header{};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(rects.size());
    header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    header.rcBound = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};

    std::vector<std::byte> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    std::memcpy(data.data(), &header, sizeof(header));
    std::byte* out = data.data() + sizeof(RGNDATAHEADER);
    for (const forms::Rect& r : rects) {
        const RECT rect{r.left, r.top, r.right, r.bottom};
        std::memcpy(out, &rect, sizeof(rect));
        out += sizeof(rect);
    }
    return data;
}

}  // namespace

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
        const PaintScope paint(hwnd);
        window->desktop->paintPicture(*window, paint.dc());
        return 0;
    }
    case WM_MOUSEACTIVATE:
        // NOTE: WS_EX_NOACTIVATE alone does not stop a click from activating the window on every
        // system; answering MA_NOACTIVATE does.
        if (window->activation == forms::Activation::Never) {
            return MA_NOACTIVATE;
        }
        break;
    case WM_CLOSE:
        // Refused: closing is the system's decision, and the contract has no way to ask it.
        return 0;
    case WM_NCDESTROY:
        // Destroyed behind the backend's back (or by it): the handle must not be used again.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd.release();
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND Win32Desktop::handleOf(forms::WindowId window) const
{
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second->hwnd.get();
}

forms::WindowId Win32Desktop::createWindow(const forms::WindowSpec& request)
{
    auto window = std::make_unique<Window>();
    window->desktop = this;
    window->activation = request.activation;
    window->background.reset(CreateSolidBrush(toColorRef(request.background)));

    DWORD exStyle = WS_EX_TOOLWINDOW;
    if (request.activation == forms::Activation::Never) {
        exStyle |= WS_EX_NOACTIVATE;
    }
    const std::wstring caption = toWide(request.caption);
    window->hwnd.reset(CreateWindowExW(exStyle, windowClass_.name(), caption.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, instance_, window.get()));
    if (!window->hwnd) {
        return 0;
    }
    const forms::WindowId id = nextWindowId_++;
    windows_.emplace(id, std::move(window));
    return id;
}

void Win32Desktop::destroyWindow(forms::WindowId window)
{
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    // Out of the table first, so that nothing the destruction sends can find it half torn down.
    const std::unique_ptr<Window> doomed = std::move(found->second);
    windows_.erase(found);
}

forms::Rect Win32Desktop::windowRect(forms::WindowId window)
{
    RECT rect{};
    const HWND hwnd = handleOf(window);
    if (hwnd == nullptr || GetWindowRect(hwnd, &rect) == 0) {
        return {};
    }
    return {rect.left, rect.top, rect.right, rect.bottom};
}

void Win32Desktop::moveWindow(forms::WindowId window, forms::Rect rect)
{
    const HWND hwnd = handleOf(window);
    if (hwnd == nullptr) {
        return;
    }
    const int width = std::max(0, rect.right - rect.left);
    const int height = std::max(0, rect.bottom - rect.top);
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::setBackground(forms::WindowId window, forms::Rgb colour)
{
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    BrushHandle brush(CreateSolidBrush(toColorRef(colour)));
    if (!brush) {
        return;
    }
    found->second->background = std::move(brush);
    if (const HWND hwnd = found->second->hwnd.get(); hwnd != nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

void Win32Desktop::setPicture(forms::WindowId window, forms::PictureId picture)
{
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    found->second->picture = picture;
    if (const HWND hwnd = found->second->hwnd.get(); hwnd != nullptr) {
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

void Win32Desktop::paintPicture(const Window& window, HDC dc)
{
    switch (window.picture) {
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
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
        break;
    }
    case forms::PictureId::Icon:
        if (const HICON icon = programIcon(); icon != nullptr) {
            DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
        }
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

HICON Win32Desktop::programIcon()
{
    if (!icon_) {
        icon_.reset(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_WIBLET), IMAGE_ICON, 32, 32, 0)));
    }
    return icon_.get();
}

bool Win32Desktop::setOutline(forms::WindowId window, const forms::Region& outline)
{
    const auto found = windows_.find(window);
    if (found == windows_.end() || !found->second->hwnd) {
        return false;
    }
    Window& target = *found->second;
    // The overlay re-cuts itself every frame, mostly to the outline it already has: asking the
    // window system again would only cost it a reshape and a repaint.
    if (target.outline && *target.outline == outline) {
        return true;
    }
    const std::vector<std::byte> data = regionData(outline);
    const XFORM identity{1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F};
    RegionHandle region(
        ExtCreateRegion(&identity, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data())));
    if (!region) {
        return false;
    }
    if (SetWindowRgn(target.hwnd.get(), region.get(), TRUE) == 0) {
        return false;  // the region is still ours and goes with `region`
    }
    region.release();  // the system owns it now and frees it with the next one or the window
    target.outline = outline;
    return true;
}

void Win32Desktop::showWindow(forms::WindowId window)
{
    const auto found = windows_.find(window);
    if (found == windows_.end() || !found->second->hwnd) {
        return;
    }
    const bool activate = found->second->activation == forms::Activation::Normal;
    ShowWindow(found->second->hwnd.get(), activate ? SW_SHOW : SW_SHOWNOACTIVATE);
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
    const auto found = windows_.find(window);
    if (found == windows_.end() || !found->second->hwnd) {
        return false;
    }
    const HWND hwnd = found->second->hwnd.get();
    const bool activate = found->second->activation == forms::Activation::Normal;
    UINT flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    if (!activate) {
        flags |= SWP_NOACTIVATE;
    }
    return SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, flags) != 0;
}

}  // namespace win32
