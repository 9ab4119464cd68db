#include "forms/device_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wiblet::forms {

namespace {

// A scale beyond any screen's; a factor above it is nonsense from the platform.
constexpr double kLargestFactor = 64.0;

std::int32_t saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DeviceScale DeviceScale::ofFactor(double factor)
{
    if (!std::isfinite(factor) || factor < 1.0) {
        return DeviceScale(1);
    }
    return DeviceScale(static_cast<int>(std::floor(std::min(factor, kLargestFactor) + 0.5)));
}

DeviceScale DeviceScale::ofDpi(int dpi)
{
    return ofFactor(static_cast<double>(dpi) / 96.0);
}

DeviceScale DeviceScale::fittingMonitorHeight(std::int32_t deviceHeight) const
{
    const std::int64_t fitting = std::int64_t{deviceHeight} / (4 * std::int64_t{kTallestWindow});
    return DeviceScale(static_cast<int>(std::clamp<std::int64_t>(fitting, 1, factor_)));
}

std::int32_t DeviceScale::toDevice(std::int32_t grid) const
{
    return saturated(std::int64_t{grid} * factor_);
}

Rect DeviceScale::toDevice(const Rect& grid) const
{
    return {toDevice(grid.left), toDevice(grid.top), toDevice(grid.right), toDevice(grid.bottom)};
}

void DeviceScale::toDevice(std::span<const Rect> grid, std::vector<Rect>& out) const
{
    out.clear();
    out.reserve(grid.size());
    for (const Rect& r : grid) {
        out.push_back(toDevice(r));
    }
}

Region DeviceScale::toDevice(const Region& grid) const
{
    if (isOne()) {
        return grid;
    }
    // Multiplying keeps the bands as they were, unless the range's ends flattened some of them;
    // fromBanded unites them then.
    thread_local std::vector<Rect> scaled;
    toDevice(grid.rects(), scaled);
    return Region::fromBanded(scaled);
}

std::int32_t DeviceScale::edgeToGrid(std::int32_t device) const
{
    const std::int64_t s = factor_;
    const std::int64_t d = device;
    // Floor division, then the remainder decides: below a half down, above up, a half to even.
    std::int64_t quotient = d / s;
    std::int64_t remainder = d % s;
    if (remainder < 0) {
        remainder += s;
        --quotient;
    }
    if (2 * remainder > s || (2 * remainder == s && quotient % 2 != 0)) {
        ++quotient;
    }
    return saturated(quotient);
}

Rect DeviceScale::toGrid(const Rect& device) const
{
    return {edgeToGrid(device.left), edgeToGrid(device.top), edgeToGrid(device.right), edgeToGrid(device.bottom)};
}

std::int32_t DeviceScale::pointToGrid(std::int32_t device) const
{
    const std::int64_t s = factor_;
    const std::int64_t d = device;
    std::int64_t quotient = d / s;
    if (d % s < 0) {
        --quotient;
    }
    return saturated(quotient);
}

}  // namespace wiblet::forms
