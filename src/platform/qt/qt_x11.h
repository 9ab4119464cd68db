// What the Linux program asks of the X server directly, past Qt: shapes and window-manager
// states. Qt's xcb platform keeps its own connection; these calls go over that same connection,
// so they are ordered with Qt's own requests (a shape sent before Qt maps a window arrives before
// the map).
//
// Limits: without an X connection (another Qt platform was forced) every call reports false and
// does nothing; the callers then fall back to Qt's own means.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include <QAbstractNativeEventFilter>
#include <QMargins>

#include "forms/region.h"

class QWidget;

namespace platform_qt {

// Cuts the window's bounding shape, and its input shape (SHAPE 1.1), to exactly the rectangles,
// which are in y-x banded order. No rectangles make the window wholly invisible and click-through.
// Returns false when there is no X connection with SHAPE.
bool setXShape(QWidget& window, std::span<const forms::Rect> rects);

// Makes the X server fill the window with the colour (0xRRGGBB) wherever it is uncovered, and
// refills it now. Returns false when there is no X connection.
bool setXBackground(QWidget& window, unsigned int rgb);

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to a window that is not mapped.
// NOTE: a window manager removes _NET_WM_STATE when a window is withdrawn, so this belongs before
// every show of a hidden window, not only the first.
void markSkipTaskbar(QWidget& window);

// The frame the window manager has put around the window (_NET_FRAME_EXTENTS), when it has said.
std::optional<QMargins> frameExtents(QWidget& window);

// Calls onChange with the new extents each time the window manager sets the window's frame
// extents, for as long as it lives.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(QWidget& window, std::function<void(QMargins)> onChange);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch(FrameExtentsWatch&&) = delete;
    FrameExtentsWatch& operator=(FrameExtentsWatch&&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& window_;
    std::function<void(QMargins)> onChange_;
};

}  // namespace platform_qt
