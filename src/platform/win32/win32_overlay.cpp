// The stream overlay's forms on Win32. See win32_overlay.h.
#include "platform/win32/win32_overlay.h"

#include "forms/overlay_box.h"

#include <dwmapi.h>

#include <algorithm>
#include <cstring>

namespace wiblet::win32 {

RegionHandle regionOf(std::span<const forms::Rect> rects)
{
    // The RGNDATA block ExtCreateRegion reads: a 32-byte header, then the rectangles.
    const forms::Rect bounds = forms::boundsOf(rects);
    RGNDATAHEADER header{};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(rects.size());
    header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    header.rcBound = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
    std::vector<std::byte> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    std::memcpy(data.data(), &header, sizeof(header));
    std::byte* out = data.data() + sizeof(RGNDATAHEADER);
    for (const forms::Rect& r : rects) {
        const RECT rect{r.left, r.top, r.right, r.bottom};
        std::memcpy(out, &rect, sizeof(rect));
        out += sizeof(rect);
    }
    const XFORM identity{1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F};
    return RegionHandle(
        ExtCreateRegion(&identity, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data())));
}

bool cutWindowTo(HWND hwnd, std::span<const forms::Rect> rects, Redraw redraw)
{
    RegionHandle region = regionOf(rects);
    if (!region) {
        return false;
    }
    if (SetWindowRgn(hwnd, region.get(), redraw == Redraw::BySystem ? TRUE : FALSE) == 0) {
        return false;  // the region is still ours and goes with `region`
    }
    region.release();  // the system owns it now and frees it with the next one or the window
    return true;
}

OverlayForm overlayFormNow()
{
#if defined(WIBLET_OVERLAY_FORM_LAYERED)
    return OverlayForm::Layered;
#elif defined(WIBLET_OVERLAY_FORM_SIZED_REGION)
    return OverlayForm::SizedRegion;
#elif defined(WIBLET_OVERLAY_FORM_WHOLE)
    return OverlayForm::Whole;
#else
    // NOTE: Windows 8 and later always compose, and say so; Windows 7 and Vista compose unless the
    // user has turned it off. Wine answers false whatever the X server's compositing manager does:
    // there the window cut to the squares is the form a compositing manager redraws least of (Wine
    // gives a layered window the outline of its pixels as well, cut anew at every update, on a
    // deeper window), and only as large as the stream it costs no more than over the whole screen.
    BOOL composed = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&composed)) && composed != FALSE ? OverlayForm::Layered
                                                                              : OverlayForm::SizedRegion;
#endif
}

OverlayWindow::OverlayWindow(HWND hwnd, OverlayForm form, forms::Rgb colour, int boxSlack)
    : hwnd_(hwnd), form_(form), colour_(colour), boxSlack_(boxSlack), brush_(CreateSolidBrush(toColorRef(colour)))
{
}

OverlayWindow::~OverlayWindow()
{
    if (memoryDc_ && previous_ != nullptr) {
        SelectObject(memoryDc_.get(), previous_);
    }
}

forms::Rect OverlayWindow::windowPlace() const
{
    if (!box_) {
        return forms::Rect{asked_.left, asked_.top, asked_.left, asked_.top};
    }
    return forms::Rect{asked_.left + box_->left, asked_.top + box_->top, asked_.left + box_->right,
                       asked_.top + box_->bottom};
}

bool OverlayWindow::growBox()
{
    const forms::Rect within{0, 0, asked_.right - asked_.left, asked_.bottom - asked_.top};
    const std::optional<forms::Rect> grown = forms::grownBox(box_, outline_, within, boxSlack_);
    if (grown == box_) {
        return false;
    }
    box_ = grown;
    return true;
}

void OverlayWindow::place(forms::Rect asked)
{
    const bool moved = asked.left != asked_.left || asked.top != asked_.top;
    asked_ = asked;
    // A box that no longer fits the overlay is cut to it.
    bool cut = false;
    if (box_) {
        const forms::Rect inside =
            forms::intersected(*box_, forms::Rect{0, 0, asked.right - asked.left, asked.bottom - asked.top});
        cut = inside != *box_;
        box_ = inside.empty() ? std::nullopt : std::optional<forms::Rect>(inside);
    }
    if (form_ == OverlayForm::Layered) {
        if (pushed_ && (moved || cut)) {
            renderLayered(true);
        }
        return;
    }
    const forms::Rect at = windowPlace();
    SetWindowPos(hwnd_, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (cut) {
        renderRegion();
    }
}

bool OverlayWindow::setOutline(std::span<const forms::Rect> outline)
{
    outline_.assign(outline.begin(), outline.end());
    return form_ == OverlayForm::Layered ? renderLayered(false) : renderRegion();
}

void OverlayWindow::setColour(forms::Rgb colour)
{
    if (colour == colour_) {
        return;
    }
    colour_ = colour;
    brush_.reset(CreateSolidBrush(toColorRef(colour)));
    if (form_ == OverlayForm::Layered && pushed_) {
        // Every square painted anew in the new colour.
        painted_.clear();
        renderLayered(false);
    }
}

void OverlayWindow::beforeShow()
{
    if (form_ == OverlayForm::Layered && !pushed_) {
        renderLayered(true);
    }
}

bool OverlayWindow::renderRegion()
{
    const bool grown = growBox();
    const forms::Rect box = box_.value_or(forms::Rect{});
    forms::translateRects(outline_, -box.left, -box.top, moved_);
    // Cut first, then moved: the squares stay where they are on the screen when the box grows on its
    // right or bottom only, which is how a stream mostly grows.
    if (!cutWindowTo(hwnd_, moved_, Redraw::ByCaller)) {
        return false;
    }
    if (grown) {
        const forms::Rect at = windowPlace();
        SetWindowPos(hwnd_, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // NOTE: painted here rather than through the system's invalidation: the device context is
    // clipped to the cut, so one fill paints exactly the squares, and under Wine this saves the
    // update region, the erase and the paint messages of every re-cut (a tenth of its cost).
    const WindowDc dc(hwnd_);
    if (dc.get() != nullptr) {
        RECT client{};
        GetClientRect(hwnd_, &client);
        FillRect(dc.get(), &client, brush_.get());
    }
    return true;
}

std::uint32_t OverlayWindow::opaquePixel() const
{
    // Premultiplied BGRA: fully opaque, so the colour as it is.
    return 0xFF000000U | static_cast<std::uint32_t>(colour_.red) << 16U |
           static_cast<std::uint32_t>(colour_.green) << 8U | colour_.blue;
}

bool OverlayWindow::makePixels()
{
    if (memoryDc_ && previous_ != nullptr) {
        SelectObject(memoryDc_.get(), previous_);
        previous_ = nullptr;
    }
    bitmap_.reset();
    bits_ = nullptr;
    pixelsFor_ = {};
    if (!memoryDc_) {
        memoryDc_.reset(CreateCompatibleDC(nullptr));
        if (!memoryDc_) {
            return false;
        }
    }
    const int width = box_->right - box_->left;
    const int height = box_->bottom - box_->top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap_ || bits == nullptr) {
        bitmap_.reset();
        return false;
    }
    previous_ = SelectObject(memoryDc_.get(), bitmap_.get());
    bits_ = static_cast<std::uint32_t*>(bits);
    std::fill_n(bits_, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0U);
    pixelsFor_ = *box_;
    return true;
}

void OverlayWindow::fillPixels(std::span<const forms::Rect> rects, std::uint32_t pixel)
{
    const int width = pixelsFor_.right - pixelsFor_.left;
    const int height = pixelsFor_.bottom - pixelsFor_.top;
    for (const forms::Rect& r : rects) {
        const int left = std::max(r.left, 0);
        const int right = std::min(r.right, width);
        const int top = std::max(r.top, 0);
        const int bottom = std::min(r.bottom, height);
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* row = bits_ + static_cast<std::ptrdiff_t>(y) * width;
            std::fill(row + left, row + std::max(left, right), pixel);
        }
    }
}

bool OverlayWindow::renderLayered(bool whole)
{
    growBox();
    if (!box_) {
        return true;  // nothing to show yet: the box is made around the first squares
    }
    if (bits_ == nullptr || pixelsFor_ != *box_) {
        painted_.clear();
        whole = true;
        if (!makePixels()) {
            pushed_ = false;
            return false;
        }
    }
    // Only the pixels that changed: those the squares cover now and did not, then those they left.
    forms::Rect dirty{};
    forms::subtractRects(outline_, painted_, scratch_);
    forms::translateRects(scratch_, -box_->left, -box_->top, moved_);
    fillPixels(moved_, opaquePixel());
    dirty = forms::united(dirty, forms::boundsOf(moved_));
    forms::subtractRects(painted_, outline_, scratch_);
    forms::translateRects(scratch_, -box_->left, -box_->top, moved_);
    fillPixels(moved_, 0U);
    dirty = forms::united(dirty, forms::boundsOf(moved_));
    painted_ = outline_;
    if (!whole && pushed_ && dirty.empty()) {
        return true;
    }

    POINT destination{asked_.left + box_->left, asked_.top + box_->top};
    const std::int32_t width = box_->right - box_->left;
    const std::int32_t height = box_->bottom - box_->top;
    SIZE size{width, height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const RECT dirtyRect{std::max(dirty.left, 0), std::max(dirty.top, 0), std::min(dirty.right, width),
                         std::min(dirty.bottom, height)};
    UPDATELAYEREDWINDOWINFO update{};
    update.cbSize = sizeof(update);
    update.hdcSrc = memoryDc_.get();
    update.pptSrc = &source;
    update.pblend = &blend;
    update.dwFlags = ULW_ALPHA;
    if (whole || !pushed_) {
        update.pptDst = &destination;
        update.psize = &size;
    } else {
        // NOTE: the place and size stay; the system takes only the rectangle of the squares that
        // changed from the pixels.
        update.prcDirty = &dirtyRect;
    }
    pushed_ = UpdateLayeredWindowIndirect(hwnd_, &update) != 0;
    return pushed_;
}

}  // namespace wiblet::win32
