// How the Windows program shows the stream overlay: the one window of the system that is never
// activated. Private to the Win32 backend.
//
// The system's overlay is a window over its whole place (the stream's monitor), cut to the squares
// of the droplets in every frame. Each overlay window takes one of three forms, chosen when it is
// made (at each new stream):
// - whole: the window over the whole place, cut to the outline with SetWindowRgn and painted with
//   its background colour; clicks pass beside the squares. Where nothing composes the screen, the
//   system draws only the pixels of the squares that changed. The backend itself does this form;
//   no OverlayWindow is made for it;
// - layered: a WS_EX_LAYERED | WS_EX_TRANSPARENT window with per-pixel alpha, only as large as the
//   stream needs, its pixels held by the program (a 32-bit DIB of the box) and handed over with
//   UpdateLayeredWindowIndirect, in each frame only the rectangle of the squares that changed:
//   opaque in the overlay's colour, fully transparent elsewhere. The system lets every click
//   through it. Where the Desktop Window Manager composes the screen this costs the compositor only
//   what changed, where a re-cut whole window would have it compose the whole monitor again;
// - sized region: the region form only as large as the stream needs, painted by the program right
//   after each cut (one fill of the window, which the cut clips to the squares).
// Where DwmIsCompositionEnabled says the screen is composed (every Windows since 8), the overlay is
// layered, else the sized region. The build may fix the form instead (WIBLET_OVERLAY_FORM), for
// measuring them.
//
// A sized window is a box in the overlay's pixels that starts around the first squares and grows
// when a square leaves it (forms/overlay_box.h); the outline keeps coming in the overlay's own
// coordinates and is moved into the window's here, and the system keeps seeing the window over its
// whole place. Everything here is in device pixels.
//
// Limits: a change of composition while a stream runs (Windows 7 only) takes effect with the next
// stream. Where the sized region form's box moves its left or top edge the window is re-cut and then
// moved, two calls between which the system may draw once.
#pragma once

#include "forms/desktop.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_handles.h"

#include <optional>
#include <span>
#include <vector>

namespace wiblet::win32 {

enum class OverlayForm : std::uint8_t {
    Whole,        // the window over the whole place, cut to the outline
    SizedRegion,  // that window only as large as the stream needs
    Layered,      // the sized layered window with per-pixel alpha, taking no clicks
};

// The form an overlay made now takes.
OverlayForm overlayFormNow();

// A region of the rectangles (banded, as a forms::Region holds them); empty when it cannot be made.
RegionHandle regionOf(std::span<const forms::Rect> rects);

// Who paints what a new cut uncovers: the system (it invalidates the whole window), or the caller
// right after the cut.
enum class Redraw : std::uint8_t { BySystem, ByCaller };

// Cuts the window to the rectangles (SetWindowRgn, which also lets clicks on the cut-away pixels through);
// false when the region cannot be made or set.
bool cutWindowTo(HWND hwnd, std::span<const forms::Rect> rects, Redraw redraw = Redraw::BySystem);

class OverlayWindow {
public:
    // `hwnd` is the overlay's window (WS_EX_LAYERED | WS_EX_TRANSPARENT already for the layered
    // form), `form` a sized one; `boxSlack` how far (device pixels) the box reaches beyond the squares it grows for.
    OverlayWindow(HWND hwnd, OverlayForm form, forms::Rgb colour, int boxSlack);
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;
    OverlayWindow(OverlayWindow&&) = delete;
    OverlayWindow& operator=(OverlayWindow&&) = delete;
    ~OverlayWindow();

    [[nodiscard]] OverlayForm form() const { return form_; }
    // The overlay's place (device pixels) as the system asked for it.
    void place(forms::Rect asked);
    [[nodiscard]] const forms::Rect& asked() const { return asked_; }
    // The outline in the overlay's device pixels, banded; false when the system refused it.
    bool setOutline(std::span<const forms::Rect> outline);
    void setColour(forms::Rgb colour);
    // Before the window is shown: a layered window shows nothing until it has been given its pixels.
    void beforeShow();

private:
    // The box grown for the outline; true when it changed.
    bool growBox();
    [[nodiscard]] forms::Rect windowPlace() const;
    bool renderRegion();
    bool renderLayered(bool whole);
    // The layered form's pixels for the box; false when they cannot be had.
    bool makePixels();
    void fillPixels(std::span<const forms::Rect> rects, std::uint32_t pixel);
    [[nodiscard]] std::uint32_t opaquePixel() const;

    HWND hwnd_;
    OverlayForm form_;
    forms::Rgb colour_;
    int boxSlack_;
    forms::Rect asked_{};
    std::optional<forms::Rect> box_;    // overlay pixels
    std::vector<forms::Rect> outline_;  // overlay pixels
    std::vector<forms::Rect> painted_;  // overlay pixels painted opaque in the layered pixels now
    std::vector<forms::Rect> scratch_;
    std::vector<forms::Rect> moved_;
    // The layered form's pixels: a top-down 32-bit DIB of the box, premultiplied alpha.
    MemoryDc memoryDc_;
    BitmapHandle bitmap_;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    forms::Rect pixelsFor_{};  // the box the pixels were made for
    bool pushed_ = false;      // the window holds pixels of this box
    BrushHandle brush_;        // the sized region form's squares
};

}  // namespace wiblet::win32
