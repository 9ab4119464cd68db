#include "forms/overlay_box.h"

#include <algorithm>

namespace wiblet::forms {

std::optional<Rect> grownBox(const std::optional<Rect>& box, std::span<const Rect> squares, const Rect& within,
                             int slack)
{
    // The squares as they can be seen: inside the overlay.
    Rect reach{};
    for (const Rect& square : squares) {
        reach = united(reach, intersected(square, within));
    }
    if (reach.empty()) {
        return box;
    }
    if (!box) {
        return reach;
    }
    Rect grown = *box;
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
    return intersected(grown, within);
}

void subtractRects(std::span<const Rect> from, std::span<const Rect> taken, std::vector<Rect>& out)
{
    // NOTE: an outline is banded: its rectangles come by their top, and their bottoms rise with them. Then the
    // rectangles that can meet a source lie in one run, found by a binary search; else every one is looked at.
    const bool byBand = std::adjacent_find(taken.begin(), taken.end(), [](const Rect& before, const Rect& after) {
                            return after.top < before.top || after.bottom < before.bottom;
                        }) == taken.end();
    // Scratch space kept between calls: a translucent overlay asks twice a frame.
    thread_local std::vector<Rect> pieces;
    thread_local std::vector<Rect> next;
    out.clear();
    const auto keep = [](std::vector<Rect>& into, Rect r) {
        if (!r.empty()) {
            into.push_back(r);
        }
    };
    for (const Rect& source : from) {
        pieces.clear();
        keep(pieces, source);
        const auto first = byBand ? std::partition_point(taken.begin(), taken.end(),
                                                         [&](const Rect& t) { return t.bottom <= source.top; })
                                  : taken.begin();
        for (auto it = first; it != taken.end(); ++it) {
            const Rect& t = *it;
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
            for (const Rect& p : pieces) {
                if (t.right <= p.left || t.left >= p.right || t.bottom <= p.top || t.top >= p.bottom) {
                    next.push_back(p);
                    continue;
                }
                // What is left of p around t: a band above, a band below, and the two sides between.
                const std::int32_t top = std::max(p.top, t.top);
                const std::int32_t bottom = std::min(p.bottom, t.bottom);
                keep(next, Rect{p.left, p.top, p.right, top});
                keep(next, Rect{p.left, bottom, p.right, p.bottom});
                keep(next, Rect{p.left, top, std::min(p.right, t.left), bottom});
                keep(next, Rect{std::max(p.left, t.right), top, p.right, bottom});
            }
            pieces.swap(next);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
}

void translateRects(std::span<const Rect> rects, int dx, int dy, std::vector<Rect>& out)
{
    out.clear();
    out.reserve(rects.size());
    for (const Rect& r : rects) {
        out.push_back(Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
}

}  // namespace wiblet::forms
