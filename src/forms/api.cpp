/*
 * Carries out a few platform calls over the Desktop interface. Region data is checked and unpacked
 * here into rectangles, while the window calls and metrics pass on to the desktop, with its bool
 * answers turned into 1 or 0. Arguments outside the supported cases get an empty result or 0
 * without reaching the desktop.
 */
#include "forms/api.h"

#include <cstring>
#include <vector>

namespace forms::api {

namespace {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRectSize = 16;
constexpr std::int32_t kRectanglesType = 1;

// Reads the 32-bit value at position index, counted in fields of 4 bytes; memcpy keeps this valid
// for bytes of any alignment.
std::int32_t field(const unsigned char* bytes, std::size_t index)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes + index * 4, sizeof v);
    return v;
}

bool isIdentity(const XFORM& x)
{
    return x.eM11 == 1.0F && x.eM22 == 1.0F && x.eM12 == 0.0F && x.eM21 == 0.0F && x.eDx == 0.0F && x.eDy == 0.0F;
}

}  // namespace

std::optional<Region> ExtCreateRegion(const XFORM* xform, std::uint32_t count, const void* data)
{
    if (data == nullptr || count < kHeaderSize || (xform != nullptr && !isIdentity(*xform))) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::int32_t dwSize = field(bytes, 0);
    const std::int32_t iType = field(bytes, 1);
    const std::int32_t nCount = field(bytes, 2);
    if (dwSize < static_cast<std::int32_t>(kHeaderSize) || iType != kRectanglesType || nCount < 0) {
        return std::nullopt;
    }
    // Summed in 64 bits, as a large nCount times 16 would wrap in 32 and pass the check. 34
    // rectangles need 32 + 34 * 16 = 576 bytes. Checking before the vector is made also keeps its
    // size within the bytes given.
    const std::uint64_t needed = std::uint64_t{static_cast<std::uint32_t>(dwSize)} +
                                 std::uint64_t{static_cast<std::uint32_t>(nCount)} * kRectSize;
    if (needed > count) {
        return std::nullopt;
    }
    std::vector<Rect> rects(static_cast<std::size_t>(nCount));
    // Rectangles start after dwSize bytes, so a header longer than 32 is skipped whole. nRgnSize
    // and the bounds are not read.
    const unsigned char* first = bytes + dwSize;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const unsigned char* p = first + i * kRectSize;
        rects[i] = Rect{field(p, 0), field(p, 1), field(p, 2), field(p, 3)};
    }
    return Region::fromBanded(rects);
}

int SetWindowRgn(Desktop& desktop, WindowId window, const Region& region, bool /*redraw*/)
{
    // NOTE: every backend redraws when it sets an outline; the flag is kept for the call's shape.
    return desktop.setOutline(window, region) ? 1 : 0;
}

int SetWindowPos(Desktop& desktop, WindowId window, WindowId insertAfter, int x, int y, int cx, int cy, unsigned flags)
{
    const unsigned topMost = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    // The flags must match exactly; an extra one is refused too.
    if (insertAfter != HWND_TOPMOST || flags != topMost || x != 0 || y != 0 || cx != 0 || cy != 0) {
        return 0;
    }
    return desktop.raiseTopMost(window) ? 1 : 0;
}

int GetSystemMetrics(Desktop& desktop, int index)
{
    switch (index) {
    case SM_CYFULLSCREEN:
        return desktop.metrics().fullScreenClientHeight;
    case SM_CYCAPTION:
        return desktop.metrics().captionHeight;
    default:
        return 0;
    }
}

}  // namespace forms::api
