// RAII owners for the Win32 and GDI handles the backend holds.
//
// One small template, parameterised by how a handle is released, so that no handle of the
// backend is ever freed by hand. Handles that the system owns once they are handed over (a
// window region after SetWindowRgn) are released from their owner with release().
#pragma once

#include "platform/win32/win32_api.h"

#include <utility>

namespace wiblet::win32 {

template <typename Handle, typename Traits> class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.handle_, Handle{}));
        }
        return *this;
    }
    ~UniqueHandle() { reset(); }

    [[nodiscard]] Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }
    // Gives up ownership: the caller (or the system) frees the handle from now on.
    Handle release() { return std::exchange(handle_, Handle{}); }
    void reset(Handle handle = Handle{})
    {
        const Handle old = std::exchange(handle_, handle);
        if (old != Handle{}) {
            Traits::close(old);
        }
    }

private:
    Handle handle_{};
};

struct GdiObjectTraits {
    static void close(HGDIOBJ object) { DeleteObject(object); }
};
struct IconTraits {
    static void close(HICON icon) { DestroyIcon(icon); }
};
struct KernelHandleTraits {
    static void close(HANDLE handle) { CloseHandle(handle); }
};
struct MemoryDcTraits {
    static void close(HDC dc) { DeleteDC(dc); }
};
struct WindowTraits {
    static void close(HWND window) { DestroyWindow(window); }
};
// A menu destroys the submenus attached to it; a submenu handed to its parent is released.
struct MenuTraits {
    static void close(HMENU menu) { DestroyMenu(menu); }
};

using BitmapHandle = UniqueHandle<HBITMAP, GdiObjectTraits>;
using BrushHandle = UniqueHandle<HBRUSH, GdiObjectTraits>;
using RegionHandle = UniqueHandle<HRGN, GdiObjectTraits>;
using FontHandle = UniqueHandle<HFONT, GdiObjectTraits>;
using IconHandle = UniqueHandle<HICON, IconTraits>;
using KernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using MemoryDc = UniqueHandle<HDC, MemoryDcTraits>;
using WindowHandle = UniqueHandle<HWND, WindowTraits>;
using MenuHandle = UniqueHandle<HMENU, MenuTraits>;

// A window's device context (the screen's without one) for the length of a scope.
class WindowDc {
public:
    explicit WindowDc(HWND window = nullptr) : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    WindowDc(WindowDc&&) = delete;
    WindowDc& operator=(WindowDc&&) = delete;
    ~WindowDc()
    {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    [[nodiscard]] HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context for the length of a scope; the previous one comes back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    SelectedObject(SelectedObject&&) = delete;
    SelectedObject& operator=(SelectedObject&&) = delete;
    ~SelectedObject()
    {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// BeginPaint / EndPaint as one scope.
class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    PaintScope(PaintScope&&) = delete;
    PaintScope& operator=(PaintScope&&) = delete;
    ~PaintScope() { EndPaint(window_, &paint_); }
    [[nodiscard]] HDC dc() const { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace wiblet::win32
