// Regions as values: a set of pixels kept as rectangles in y-x banded order.
//
// Banded order is the canonical form both window systems take without further work: rectangles
// sorted by top, then left; rectangles of one band share top and bottom, do not touch or overlap
// inside the band, and two neighbouring bands that cover the same columns are merged into one.
// Two regions that cover the same pixels therefore hold the same rectangles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wiblet::forms {

// A rectangle in pixels; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    [[nodiscard]] std::int64_t area() const
    {
        return empty() ? 0 : std::int64_t{right - left} * std::int64_t{bottom - top};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The part of `a` that lies in `b`; empty when they do not meet.
Rect intersected(const Rect& a, const Rect& b);
// The smallest rectangle that holds both; an empty one adds nothing.
Rect united(const Rect& a, const Rect& b);
// The smallest rectangle that holds every one of them; empty ones add nothing, and none gives an empty one.
Rect boundsOf(std::span<const Rect> rects);

// The header of a rectangle table laid out as the platform's region data: the header's size in
// bytes, the table's type, the number of rectangles, their size in bytes, and their bounds.
struct RegionDataHeader {
    std::int32_t headerBytes = 0;
    std::int32_t type = 0;
    std::int32_t count = 0;
    std::int32_t rectBytes = 0;
    Rect bounds;
};
inline constexpr std::int32_t kRegionHeaderBytes = 32;
inline constexpr std::int32_t kRectBytes = 16;
inline constexpr std::int32_t kRectanglesType = 1;

class Region {
public:
    Region() = default;

    // The union of any rectangles, overlapping or not; empty rectangles add nothing.
    static Region unite(std::span<const Rect> rects);
    // Rectangles that are already banded (as a platform's region data holds them) are taken as
    // they are when they are; otherwise they are united like any others.
    static Region fromBanded(std::span<const Rect> rects);

    // A region from a rectangle table of which `byteCount` bytes (header and rectangles) are
    // handed over, checked as the platform checks region data: a header of at least 32 bytes, the
    // rectangles type, and bytes enough for the counted rectangles; `room` holds the rectangles
    // that follow the header. Nothing when a check fails.
    static std::optional<Region> fromRegionData(const RegionDataHeader& header, std::span<const Rect> room,
                                                std::uint32_t byteCount);

    [[nodiscard]] const std::vector<Rect>& rects() const { return rects_; }
    [[nodiscard]] bool empty() const { return rects_.empty(); }
    [[nodiscard]] std::int64_t area() const;
    [[nodiscard]] Rect bounds() const;
    [[nodiscard]] bool contains(int x, int y) const;

    friend bool operator==(const Region&, const Region&) = default;

private:
    std::vector<Rect> rects_;
};

// True when the rectangles are in canonical y-x banded form (see above).
bool isBanded(std::span<const Rect> rects);

}  // namespace wiblet::forms
