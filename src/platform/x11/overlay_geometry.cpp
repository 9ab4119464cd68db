#include "platform/x11/overlay_geometry.h"

#include <algorithm>
#include <limits>

namespace wiblet::x11 {

std::optional<forms::Rect> grownBox(const std::optional<forms::Rect>& box, std::span<const forms::Rect> squares,
                                    const forms::Rect& within, int slack)
{
    constexpr std::int32_t far = std::numeric_limits<std::int32_t>::max() / 4;
    // The squares as they can be seen: inside the overlay.
    forms::Rect reach{far, far, -far, -far};
    for (const forms::Rect& square : squares) {
        const forms::Rect seen{std::max(square.left, within.left), std::max(square.top, within.top),
                               std::min(square.right, within.right), std::min(square.bottom, within.bottom)};
        if (seen.empty()) {
            continue;
        }
        reach.left = std::min(reach.left, seen.left);
        reach.top = std::min(reach.top, seen.top);
        reach.right = std::max(reach.right, seen.right);
        reach.bottom = std::max(reach.bottom, seen.bottom);
    }
    if (reach.empty()) {
        return box;
    }
    if (!box) {
        return reach;
    }
    forms::Rect grown = *box;
    if (reach.left < grown.left) {
        grown.left = reach.left - slack;
    }
    if (reach.top < grown.top) {
        grown.top = reach.top - slack;
    }
    if (reach.right > grown.right) {
        grown.right = reach.right + slack;
    }
    if (reach.bottom > grown.bottom) {
        grown.bottom = reach.bottom + slack;
    }
    return forms::Rect{std::max(grown.left, within.left), std::max(grown.top, within.top),
                       std::min(grown.right, within.right), std::min(grown.bottom, within.bottom)};
}

void subtractRects(std::span<const forms::Rect> from, std::span<const forms::Rect> taken, std::vector<forms::Rect>& out)
{
    // NOTE: an outline is banded: its rectangles come by their top, and their bottoms rise with them. Then the
    // rectangles that can meet a source lie in one run, found by a binary search; else every one is looked at.
    const bool byBand =
        std::adjacent_find(taken.begin(), taken.end(), [](const forms::Rect& before, const forms::Rect& after) {
            return after.top < before.top || after.bottom < before.bottom;
        }) == taken.end();
    // Scratch space kept between calls: a translucent overlay asks twice a frame.
    thread_local std::vector<forms::Rect> pieces;
    thread_local std::vector<forms::Rect> next;
    out.clear();
    const auto keep = [](std::vector<forms::Rect>& into, forms::Rect r) {
        if (!r.empty()) {
            into.push_back(r);
        }
    };
    for (const forms::Rect& source : from) {
        pieces.clear();
        keep(pieces, source);
        const auto first = byBand ? std::partition_point(taken.begin(), taken.end(),
                                                         [&](const forms::Rect& t) { return t.bottom <= source.top; })
                                  : taken.begin();
        for (auto it = first; it != taken.end(); ++it) {
            const forms::Rect& t = *it;
            if (byBand && t.top >= source.bottom) {
                break;
            }
            // Most pairs of an outline's squares lie apart: only those that meet the source cut it.
            if (t.right <= source.left || t.left >= source.right || t.bottom <= source.top || t.top >= source.bottom ||
                t.empty()) {
                continue;
            }
            if (pieces.empty()) {
                break;
            }
            next.clear();
            for (const forms::Rect& p : pieces) {
                if (t.right <= p.left || t.left >= p.right || t.bottom <= p.top || t.top >= p.bottom) {
                    next.push_back(p);
                    continue;
                }
                // What is left of p around t: a band above, a band below, and the two sides between.
                const std::int32_t top = std::max(p.top, t.top);
                const std::int32_t bottom = std::min(p.bottom, t.bottom);
                keep(next, forms::Rect{p.left, p.top, p.right, top});
                keep(next, forms::Rect{p.left, bottom, p.right, p.bottom});
                keep(next, forms::Rect{p.left, top, std::min(p.right, t.left), bottom});
                keep(next, forms::Rect{std::max(p.left, t.right), top, p.right, bottom});
            }
            pieces.swap(next);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
}

void translateRects(std::span<const forms::Rect> rects, int dx, int dy, std::vector<forms::Rect>& out)
{
    out.clear();
    out.reserve(rects.size());
    for (const forms::Rect& r : rects) {
        out.push_back(forms::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
}

}  // namespace wiblet::x11
