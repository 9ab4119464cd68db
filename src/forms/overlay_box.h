// The geometry of the stream overlay's sized forms, apart from any window system call so that both
// backends share it and it can be tested alone.
//
// Where the overlay is shown by a window only as large as what the stream needs, that window is
// a box in overlay pixels (from the overlay's own top-left corner), which starts around the first
// squares and grows whenever a square leaves it, never shrinking while the stream lasts. A
// translucent form paints its squares itself, so each frame it needs what changed: the pixels the
// new outline covers that the old did not, and those the old covered that the new does not.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "forms/region.h"

namespace wiblet::forms {

// How far the box reaches beyond the squares it was grown for, in overlay pixels: the stream
// grows by a few pixels a frame, so it grows the box a dozen times a stream instead of every frame.
inline constexpr int kOverlayBoxSlack = 64;

// The box for the squares: `box` itself when every square lies inside it, else the box grown,
// on each side a square leaves it, to `slack` pixels beyond the furthest square. No box yet: the
// squares' bounds (a stream comes out of one place, its spout, and grows away from it). Always
// clipped to `within` (the overlay's own size: what lies outside it is never seen); nothing when
// nothing of the squares and the box lies within it.
std::optional<Rect> grownBox(const std::optional<Rect>& box, std::span<const Rect> squares, const Rect& within,
                             int slack = kOverlayBoxSlack);

// The pixels of `from` that no rectangle of `taken` covers, into `out` (replacing what it held);
// they do not overlap where the rectangles of `from` do not (an outline's never do).
void subtractRects(std::span<const Rect> from, std::span<const Rect> taken, std::vector<Rect>& out);

// The rectangles moved by (dx, dy), into `out`.
void translateRects(std::span<const Rect> rects, int dx, int dy, std::vector<Rect>& out);

}  // namespace wiblet::forms
