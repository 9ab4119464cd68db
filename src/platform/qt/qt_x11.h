// What the Linux program asks of the X server directly, past Qt, on Qt's own xcb connection (so
// that the requests are ordered with Qt's: a shape sent before Qt maps a window arrives before
// the map):
// - shapes, the server-painted background, the window type and the skip-taskbar state of the
//   system's own windows;
// - the frame the window manager puts around a window (_NET_FRAME_EXTENTS), once or as it
//   changes;
// - the window manager's idea of the active window, activation through it (_NET_ACTIVE_WINDOW),
//   any top-level window's caption and outer rectangle, and the pointer.
//
// Every reply and every error of a request with a reply is owned by an XcbReply. Requests about
// other programs' windows ask for their errors with the reply, so that a window that vanished
// gives an empty answer and nothing reaches Qt's error printing.
//
// Limits: without an X connection (another Qt platform was forced) every call reports false or
// nothing and does nothing; the callers then fall back to Qt's own means.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPoint>

#include "forms/region.h"

class QWidget;

namespace wiblet::qt {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
// A reply (or error) of libxcb, which the caller frees with free().
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// --- the system's own windows ------------------------------------------------------------------

// Cuts the window's bounding shape, and its input shape (SHAPE 1.1), to exactly the rectangles,
// which are in y-x banded order. No rectangles make the window wholly invisible and click-through.
// Returns false when there is no X connection with SHAPE.
bool setXShape(QWidget& window, std::span<const forms::Rect> rects);

// Makes the X server fill the window with the colour (0xRRGGBB) wherever it is uncovered, and
// refills it now. Returns false when there is no X connection.
bool setXBackground(QWidget& window, unsigned int rgb);

// Makes a window that is not yet mapped a dock (_NET_WM_WINDOW_TYPE_DOCK): the type whose place
// window managers take as it is asked for, partly or wholly off the screen too, and keep above
// normal windows. Returns false when there is no X connection.
bool markAsDock(QWidget& window);

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to a window that is not mapped.
// NOTE: a window manager removes _NET_WM_STATE when a window is withdrawn, so this belongs before
// every show of a hidden window, not only the first.
void markSkipTaskbar(QWidget& window);

// --- any window -------------------------------------------------------------------------------

// The frame the window manager has put around the window (_NET_FRAME_EXTENTS), when it has said.
std::optional<QMargins> frameExtents(std::uint32_t window);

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

// The window the window manager names active on the root (_NET_ACTIVE_WINDOW); 0 when it names
// none, when the property is missing or strange, or without X.
std::uint32_t activeWindow();

// Asks the window manager to activate the window now, as a user's request (source indication 2,
// which window managers grant at once). Returns false without X.
bool requestActivation(std::uint32_t window);

// The window's caption in UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 made UTF-8), cut to at most
// maxBytes bytes; empty when it has none or the window is gone.
std::string windowName(std::uint32_t window, std::size_t maxBytes);

// The window's outer rectangle in root coordinates: its geometry and border, and the frame the
// window manager has put around it; nothing when the window is gone.
std::optional<forms::Rect> outerRect(std::uint32_t window);

struct PointerState {
    QPoint position;  // root coordinates
    bool leftButtonDown = false;
};

// Where the pointer is and whether its left button is down, as the X server has it now; nothing
// without X.
std::optional<PointerState> queryPointer();

}  // namespace wiblet::qt
