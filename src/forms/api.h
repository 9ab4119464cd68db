// The platform calls the system's code makes by name, done portably over the Desktop: region
// data, window outlines and z-order, system metrics.
#pragma once

#include <cstdint>
#include <optional>

#include "forms/desktop.h"
#include "forms/region.h"

namespace forms::api {

struct XFORM {
    float eM11;
    float eM12;
    float eM21;
    float eM22;
    float eDx;
    float eDy;
};

// A region from region data (an RGNDATAHEADER followed by RECTs) of `count` bytes, checked as the
// platform checks it: a header of at least 32 bytes, rectangles type, and bytes enough for the
// counted rectangles. Only the identity transform (or none) is supported. Nothing on failure.
std::optional<Region> ExtCreateRegion(const XFORM* xform, std::uint32_t count, const void* data);

// Makes the region the window's outline; 0 when the platform refused, non-zero otherwise.
int SetWindowRgn(Desktop& desktop, WindowId window, const Region& region, bool redraw);

inline constexpr WindowId HWND_TOPMOST = 0xFFFFFFFFU;  // (HWND)-1
inline constexpr unsigned SWP_NOSIZE = 0x0001U;
inline constexpr unsigned SWP_NOMOVE = 0x0002U;
inline constexpr unsigned SWP_SHOWWINDOW = 0x0040U;

// Only the call that puts a window at the top of the always-on-top band and shows it is
// supported (HWND_TOPMOST with SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE); anything else answers 0.
int SetWindowPos(Desktop& desktop, WindowId window, WindowId insertAfter, int x, int y, int cx, int cy, unsigned flags);

inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CYFULLSCREEN = 17;

// SM_CYFULLSCREEN and SM_CYCAPTION; 0 for any other index.
int GetSystemMetrics(Desktop& desktop, int index);

}  // namespace forms::api
