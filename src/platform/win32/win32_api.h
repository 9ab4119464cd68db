// What the backend's files share of the Windows API: <windows.h> (from forms/windows_api.h, with
// the switches every file uses) and the turning of the API's integers back into pointers.
#pragma once

#include "forms/windows_api.h"

#include <cstdint>

#include "forms/desktop.h"

namespace wiblet::win32 {

// The Win32 API hands pointers and handles over as integers (window data, WPARAM, LPARAM); this
// is the one place they are turned back.
template <typename Pointer, typename Integer> Pointer fromInteger(Integer value)
{
    return reinterpret_cast<Pointer>(value);  // NOLINT(performance-no-int-to-ptr)
}

// A colour as GDI takes it.
inline COLORREF toColorRef(forms::Rgb colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

// A window handle as the portable side names any window, and back. A value that no handle of
// this process's width can hold is no window.
inline forms::NativeWindow toNative(HWND window)
{
    return static_cast<forms::NativeWindow>(reinterpret_cast<std::uintptr_t>(window));
}
inline HWND fromNative(forms::NativeWindow window)
{
    if constexpr (sizeof(std::uintptr_t) < sizeof(forms::NativeWindow)) {
        if (window > UINTPTR_MAX) {
            return nullptr;
        }
    }
    return fromInteger<HWND>(static_cast<std::uintptr_t>(window));
}

}  // namespace wiblet::win32
