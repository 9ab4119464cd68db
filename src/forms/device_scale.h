// Pixels of the 96-dpi grid and the device pixels of a screen.
//
// The system works in pixels of a 96-dpi grid (15 twips each) on every screen: every frame, place
// and settings text is the same at any DPI. A backend shows each grid pixel as s x s device
// pixels, where s, the device scale, is a whole number: the figure's picture enlarged pixel for
// pixel and its outline rectangle for rectangle stay crisp. What the platform reports in device
// pixels (monitors, work areas, windows, the pointer) comes back to the grid here too, so that the
// multiplication and its rounding are written once, for every backend and the simulated desktop.
//
// A device coordinate that is not a multiple of s comes back to the grid as:
// - an edge (of a window, a monitor, a work area): the nearest grid line, halves to even, the
//   program's one rounding rule; at most s / 2 device pixels off in either direction, and an edge
//   that came from the grid comes back exactly;
// - a point (the pointer in a window): the grid pixel whose device pixels hold it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "forms/region.h"

namespace wiblet::forms {

// The grid height of the tallest window that must fit a monitor at any scale: the figure's.
inline constexpr std::int32_t kTallestWindow = 49;

class DeviceScale {
public:
    constexpr DeviceScale() = default;
    // At least 1.
    explicit constexpr DeviceScale(int factor) : factor_(factor < 1 ? 1 : factor) {}

    // The platform's scale factor (1 at 96 dpi) to the nearest whole number, halves up as Qt's
    // Round policy takes them (1.25 -> 1, 1.5 -> 2, 2.5 -> 3), at least 1; 1 for a factor that is
    // no finite number.
    static DeviceScale ofFactor(double factor);
    // The scale of a screen of that many dots per inch, as ofFactor(dpi / 96).
    static DeviceScale ofDpi(int dpi);

    // This scale, or the largest smaller one at which a window of the tallest grid height the
    // system shows (kTallestWindow) takes at most a quarter of a monitor that many device pixels
    // high: an absurd DPI or scale factor from the platform must not put the figure off the
    // screen. At least 1.
    [[nodiscard]] DeviceScale fittingMonitorHeight(std::int32_t deviceHeight) const;

    [[nodiscard]] constexpr int factor() const { return factor_; }
    [[nodiscard]] constexpr bool isOne() const { return factor_ == 1; }

    // Grid to device: times s, held to the signed 32-bit range.
    [[nodiscard]] std::int32_t toDevice(std::int32_t grid) const;
    [[nodiscard]] Rect toDevice(const Rect& grid) const;
    // Every rectangle times s, into `out` (replacing what it held; kept by callers between frames).
    void toDevice(std::span<const Rect> grid, std::vector<Rect>& out) const;
    [[nodiscard]] Region toDevice(const Region& grid) const;

    // Device to grid: an edge to the nearest grid line, halves to even.
    [[nodiscard]] std::int32_t edgeToGrid(std::int32_t device) const;
    [[nodiscard]] Rect toGrid(const Rect& device) const;
    // Device to grid: a point to the grid pixel that holds it.
    [[nodiscard]] std::int32_t pointToGrid(std::int32_t device) const;

    friend constexpr bool operator==(const DeviceScale&, const DeviceScale&) = default;

private:
    int factor_ = 1;
};

}  // namespace wiblet::forms
