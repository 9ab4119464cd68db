// What the Linux program asks of the X server directly, past Qt, on Qt's own xcb connection (so
// that the requests are ordered with Qt's: a shape sent before Qt maps a window arrives before
// the map):
// - shapes, the window type and the skip-taskbar state of the system's own windows, and their
//   contents: the server paints them itself, from a background pixel or pixmap;
// - the frame the window manager puts around a window (_NET_FRAME_EXTENTS), once or as it
//   changes;
// - the window manager's idea of the active window, activation through it (_NET_ACTIVE_WINDOW),
//   any top-level window's caption and outer rectangle, and the pointer.
//
// Every reply and every error of a request with a reply is owned by an XcbReply. Requests about
// other programs' windows ask for their errors with the reply, so that a window that vanished
// gives an empty answer and nothing reaches Qt's error printing.
//
// The program runs on Qt's X11 platform only (main() sees to it), so Qt's connection is there
// from the moment QApplication is made to the end of the process; a call made before that does
// nothing and reports failure.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QSize>

#include "forms/region.h"

// libxcb's connection, as <xcb/xcb.h> names it; that header stays out of the backend's other files.
struct xcb_connection_t;

namespace wiblet::qt {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
// A reply (or error) of libxcb, which the caller frees with free().
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// An X window id (xcb_window_t).
using XWindow = std::uint32_t;

// --- the connection --------------------------------------------------------------------------

// Qt's xcb connection; nullptr before QApplication is made or after it has ended.
xcb_connection_t* qtConnection();

// The root window the program's windows are made on (of the display's first screen, the one Qt
// opens), and that screen's number; 0 without a connection.
XWindow programRoot();
int programScreen();

// The atom of the name, interned on first use and kept; 0 when the server does not answer.
std::uint32_t internAtom(std::string_view name);

// --- the system's own windows ------------------------------------------------------------------

// Cuts the window's bounding shape to exactly the rectangles, which are in y-x banded order. No
// rectangles make the window wholly invisible. Clicks on the cut-away pixels reach the windows
// beneath: the server takes input only inside the bounding shape. Returns false when the server
// has no SHAPE.
bool setXShape(XWindow window, std::span<const forms::Rect> rects);

// Makes a window that is not yet mapped a dock (_NET_WM_WINDOW_TYPE_DOCK): the type whose place
// window managers take as it is asked for, partly or wholly off the screen too, and keep above
// normal windows. Returns false when there is no X connection.
bool markAsDock(XWindow window);

// Asks for the window's place (root coordinates of its top-left corner, device pixels), past Qt:
// for a place that Qt believes the window has already.
void moveXWindow(XWindow window, int left, int top);

// Makes a window that is not yet mapped a utility window (_NET_WM_WINDOW_TYPE_UTILITY): a small
// window of its own beside the program's others, which tiling window managers float at the place
// it asks for instead of tiling it. Returns false when there is no X connection.
bool markAsUtility(XWindow window);

// The name the running window manager gives itself (_NET_WM_NAME of the window that
// _NET_SUPPORTING_WM_CHECK names); empty without one, or when it names none.
std::string windowManagerName();

// Whether the running window manager tiles: it takes a dock for a panel of its own, which it puts
// in a bar of the screen, resized to the bar, instead of at the place the dock asks for, and keeps
// the window focused last above every other.
bool windowManagerTiles();

// Tells the window manager that the window draws its own frame, and that frame has no width
// (_GTK_FRAME_EXTENTS of 0): compositing managers draw no shadow of their own around it.
void markFrameDrawnByWindow(XWindow window);

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to a window that is not mapped.
// NOTE: a window manager removes _NET_WM_STATE when a window is withdrawn, so this belongs before
// every show of a hidden window, not only the first.
void markSkipTaskbar(XWindow window);
// As markSkipTaskbar, and with _NET_WM_STATE_ABOVE: kept above normal windows.
void markSkipTaskbarAndAbove(XWindow window);

// The contents of one of the system's windows as the X server paints them by itself wherever the
// window is uncovered: a background colour, and a picture unscaled at the window's top-left
// corner. The program keeps no buffer of the window and never hears of its exposures.
class ServerPainting {
public:
    // Learns the window's visual and stops its exposure events, which would only wake Qt's event
    // thread and main loop for nothing (an outline re-cut every frame uncovers new pixels each
    // time).
    explicit ServerPainting(XWindow window);

    // Fills a window of that size with the colour (0xRRGGBB) and the picture (none when null,
    // blended over the colour where it is not opaque), at once and whenever it is uncovered.
    // Returns false when the server could not be given the picture (it then shows the colour
    // alone) or the colour (the window's visual has no pixel value for it).
    bool paint(unsigned int rgb, const QImage& picture, QSize size);

private:
    struct Format {
        std::uint8_t depth = 0;
        std::uint8_t bitsPerPixel = 0;
        std::uint8_t scanlinePad = 0;
        bool trueColour = false;  // pixel values are the colour's bits under the masks
        std::uint32_t redMask = 0;
        std::uint32_t greenMask = 0;
        std::uint32_t blueMask = 0;
        std::uint32_t colormap = 0;  // where colours are allocated otherwise
    };

    // Pixel values of the colours (0xRRGGBB), in their order; nothing when one has none.
    std::optional<std::vector<std::uint32_t>> pixels(std::span<const unsigned int> colours) const;
    bool paintPicture(unsigned int rgb, const QImage& picture, QSize size);

    XWindow window_;
    std::optional<Format> format_;  // nothing when the window could not be read
};

// --- any window -------------------------------------------------------------------------------

// The frame the window manager has put around the window (_NET_FRAME_EXTENTS), when it has said.
std::optional<QMargins> frameExtents(XWindow window);

// Calls onChange with the new extents each time the window manager sets the window's frame
// extents, for as long as it lives.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(XWindow window, std::function<void(QMargins)> onChange);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch(FrameExtentsWatch&&) = delete;
    FrameExtentsWatch& operator=(FrameExtentsWatch&&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    XWindow window_;
    std::function<void(QMargins)> onChange_;
};

// Calls onChange with the window's rectangle in root coordinates (device pixels), as the X server
// has it, each time the server says that the window was moved, resized or mapped (its configure
// events, the window manager's own among them), for as long as it lives.
class ConfigureWatch final : public QAbstractNativeEventFilter {
public:
    enum class Change : std::uint8_t { Configured, Mapped };
    ConfigureWatch(XWindow window, std::function<void(forms::Rect, Change)> onChange);
    ~ConfigureWatch() override;
    ConfigureWatch(const ConfigureWatch&) = delete;
    ConfigureWatch& operator=(const ConfigureWatch&) = delete;
    ConfigureWatch(ConfigureWatch&&) = delete;
    ConfigureWatch& operator=(ConfigureWatch&&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // The X server's time of the last press, move or entry of the pointer on the window (0 before
    // any): the time of the user's action that a request to the window manager names.
    [[nodiscard]] unsigned long lastUserTime() const { return lastUserTime_; }

private:
    XWindow window_;
    std::function<void(forms::Rect, Change)> onChange_;
    unsigned long lastUserTime_ = 0;
};

// The window the window manager names active on the root (_NET_ACTIVE_WINDOW); 0 when it names
// none, or when the property is missing or strange.
XWindow activeWindow();

// Asks the window manager to activate the window now, as a user's request (source indication 2,
// which window managers grant at once). Without a window manager nothing happens.
// `time` is the X server's time of the user's action that asks for it (0: now).
void requestActivation(XWindow window, unsigned long time);

// The window's caption in UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 made UTF-8), cut to at most
// maxBytes bytes; empty when it has none or the window is gone.
std::string windowName(XWindow window, std::size_t maxBytes);

// The window's rectangle in root coordinates: its geometry and border, without a frame the window
// manager has put around it; nothing when the window is gone.
std::optional<forms::Rect> rectOnRoot(XWindow window);

// The window's outer rectangle in root coordinates: its geometry and border, and the frame the
// window manager has put around it; nothing when the window is gone.
std::optional<forms::Rect> outerRect(XWindow window);

struct PointerState {
    QPoint position;  // root coordinates
    bool leftButtonDown = false;
};

// Where the pointer is and whether its left button is down, as the X server has it now; nothing
// when the server does not answer.
std::optional<PointerState> queryPointer();

}  // namespace wiblet::qt
