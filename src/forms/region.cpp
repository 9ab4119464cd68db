/*
 * Builds pixel regions in canonical banded form and answers questions about them. A sweep from top
 * to bottom cuts arbitrary rectangles into horizontal bands, joins the columns covered in each,
 * and merges neighbouring bands that match. Platform tables are checked for size first, then taken
 * unchanged if already banded or sent through the same sweep. Area and equality rely on the
 * canonical form, so code that fills rects_ must keep it.
 */
#include "forms/region.h"

#include <algorithm>

namespace wiblet::forms {

namespace {

// The columns covered in one band, right exclusive; comparing lists of these tells whether two
// bands can merge.
struct Span {
    std::int32_t left;
    std::int32_t right;
    friend bool operator==(const Span&, const Span&) = default;
};

}  // namespace

// Between two consecutive edges no rectangle starts or ends, so one list of spans describes the
// whole band. For example (0,0)-(10,10) and (5,5)-(15,15) give edges 0, 5, 10, 15 and the bands
// 0-5 with columns 0-10, 5-10 with 0-15, and 10-15 with 5-15.
Region Region::unite(std::span<const Rect> rects)
{
    // Scratch space kept between calls: the overlay unites a frame's squares 20 times a second.
    thread_local std::vector<Rect> byTop;
    thread_local std::vector<std::int32_t> edges;
    thread_local std::vector<Rect> active;  // rectangles crossing the current band, by left edge
    thread_local std::vector<Span> spans;
    thread_local std::vector<Span> previous;
    // The buffers still hold the last call's data on this thread. Clearing spans is left to the
    // loop, which does it for each band.
    byTop.clear();
    edges.clear();
    active.clear();
    previous.clear();

    Region out;
    for (const Rect& r : rects) {
        if (!r.empty()) {
            byTop.push_back(r);
            edges.push_back(r.top);
            edges.push_back(r.bottom);
        }
    }
    if (byTop.empty()) {
        return out;
    }
    std::sort(byTop.begin(), byTop.end(),
              [](const Rect& a, const Rect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    std::sort(edges.begin(), edges.end());
    // Without duplicates every band is at least one pixel high.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Only a first guess: two overlapping rectangles can already give three.
    out.rects_.reserve(byTop.size());

    std::size_t next = 0;
    std::size_t previousStart = 0;  // index in out.rects_ of the last band emitted
    std::int32_t previousBottom = 0;
    bool havePrevious = false;

    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const std::int32_t top = edges[e];
        const std::int32_t bottom = edges[e + 1];
        std::erase_if(active, [top](const Rect& r) { return r.bottom <= top; });
        // Every top is also an edge, so next never stalls on a rectangle whose top was passed
        // over.
        for (; next < byTop.size() && byTop[next].top == top; ++next) {
            const Rect& r = byTop[next];
            active.insert(std::upper_bound(active.begin(), active.end(), r,
                                           [](const Rect& a, const Rect& b) { return a.left < b.left; }),
                          r);
        }
        if (active.empty()) {
            // A gap in the rows ends the run: equal columns below it must start a new rectangle.
            havePrevious = false;
            continue;
        }
        spans.clear();
        for (const Rect& r : active) {
            // Spans that merely touch are joined too, as the banded form demands. The order by
            // left edge makes comparing with the last span enough.
            if (!spans.empty() && r.left <= spans.back().right) {
                spans.back().right = std::max(spans.back().right, r.right);
            } else {
                spans.push_back({r.left, r.right});
            }
        }

        // Same columns directly below: the last band is stretched. Rows 0-5 and 5-9, both with
        // columns 0-10, become one rectangle with bottom 9.
        if (havePrevious && previousBottom == top && spans == previous) {
            for (std::size_t i = previousStart; i < out.rects_.size(); ++i) {
                out.rects_[i].bottom = bottom;
            }
        } else {
            previousStart = out.rects_.size();
            for (const Span& sp : spans) {
                out.rects_.push_back({sp.left, top, sp.right, bottom});
            }
            previous.assign(spans.begin(), spans.end());
            havePrevious = true;
        }
        previousBottom = bottom;
    }
    return out;
}

std::optional<Region> Region::fromRegionData(const RegionDataHeader& header, std::span<const Rect> room,
                                             std::uint32_t byteCount)
{
    // A negative count must be refused before the casts below, where -1 would turn into
    // 4294967295.
    if (byteCount < static_cast<std::uint32_t>(kRegionHeaderBytes) || header.headerBytes < kRegionHeaderBytes ||
        header.type != kRectanglesType || header.count < 0) {
        return std::nullopt;
    }
    // The rectangles follow the header's own size; a header larger than the record's would read
    // past its room.
    const std::uint64_t needed = std::uint64_t{static_cast<std::uint32_t>(header.headerBytes)} +
                                 std::uint64_t{static_cast<std::uint32_t>(header.count)} * kRectBytes;
    // The sum is 64-bit because 268435456 rectangles of 16 bytes would wrap to 0 in 32 bits and
    // pass. The room check keeps first() within the span.
    if (needed > byteCount || header.headerBytes != kRegionHeaderBytes ||
        static_cast<std::size_t>(header.count) > room.size()) {
        return std::nullopt;
    }
    return fromBanded(room.first(static_cast<std::size_t>(header.count)));
}

Region Region::fromBanded(std::span<const Rect> rects)
{
    // One linear pass here spares sorted input the sweep.
    if (isBanded(rects)) {
        Region out;
        out.rects_.assign(rects.begin(), rects.end());
        return out;
    }
    return unite(rects);
}

std::int64_t Region::area() const
{
    // Rectangles of a region never overlap, so no pixel is counted twice.
    std::int64_t sum = 0;
    for (const Rect& r : rects_) {
        sum += r.area();
    }
    return sum;
}

Rect intersected(const Rect& a, const Rect& b)
{
    // Rectangles that lie apart give crossed edges, such as left 20 and right 10, which empty()
    // reports as empty.
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

Rect united(const Rect& a, const Rect& b)
{
    // Empty operands must not reach the min and max below, or the zero rectangle that boundsOf
    // starts from would pull the origin into every result.
    if (a.empty()) {
        return b.empty() ? Rect{} : b;
    }
    if (b.empty()) {
        return a;
    }
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Rect boundsOf(std::span<const Rect> rects)
{
    Rect bounds{};
    for (const Rect& r : rects) {
        bounds = united(bounds, r);
    }
    return bounds;
}

Rect Region::bounds() const
{
    return boundsOf(rects_);
}

bool Region::contains(int x, int y) const
{
    return std::any_of(rects_.begin(), rects_.end(),
                       [x, y](const Rect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

bool isBanded(std::span<const Rect> rects)
{
    // Equal start and end mean that there is no previous band yet.
    std::size_t previousStart = 0;
    std::size_t previousEnd = 0;
    std::size_t i = 0;
    while (i < rects.size()) {
        const std::size_t start = i;
        const Rect& first = rects[start];
        if (first.empty() || (previousEnd > previousStart && first.top < rects[previousStart].bottom)) {
            return false;  // empty, or bands overlap or are out of order
        }
        std::size_t end = start + 1;
        for (; end < rects.size() && rects[end].top == first.top; ++end) {
            const Rect& r = rects[end];
            // Touching spans fail as well, since unite would have joined them.
            if (r.empty() || r.bottom != first.bottom || r.left <= rects[end - 1].right) {
                return false;  // ragged band, or touching / overlapping / unsorted spans
            }
        }
        // A band that starts where the previous one ends must differ from it in its columns.
        if (previousEnd > previousStart && rects[previousStart].bottom == first.top &&
            end - start == previousEnd - previousStart) {
            bool same = true;
            for (std::size_t k = 0; same && k < end - start; ++k) {
                same = rects[start + k].left == rects[previousStart + k].left &&
                       rects[start + k].right == rects[previousStart + k].right;
            }
            if (same) {
                return false;
            }
        }
        previousStart = start;
        previousEnd = end;
        i = end;
    }
    // An empty list gets here too and counts as banded.
    return true;
}

}  // namespace wiblet::forms
