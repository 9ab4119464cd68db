// The one place the backend includes <windows.h>, with the same switches for every file.
//
// The build also defines these (see CMakeLists.txt); the guards keep a file that is compiled on
// its own, or by another build system, on the same Unicode, lean, min/max-free API.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <cstdint>

#include "forms/desktop.h"

namespace wiblet::win32 {

// The Win32 API hands pointers and handles over as integers (window data, WPARAM, LPARAM); this
// is the one place they are turned back.
template <typename Pointer, typename Integer> Pointer fromInteger(Integer value)
{
    return reinterpret_cast<Pointer>(value);  // NOLINT(performance-no-int-to-ptr)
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
