// Direct X requests on Qt's xcb connection: shapes and the skip-taskbar state. See qt_x11.h.
#include "qt_x11.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace platform_qt {

namespace {

xcb_connection_t* connection()
{
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

struct ShapeSupport {
    bool bounding = false;
    bool input = false;  // input shapes came with SHAPE 1.1
};

ShapeSupport shapeSupport(xcb_connection_t* c)
{
    static const ShapeSupport support = [c] {
        ShapeSupport s;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shape_id);
        if (ext == nullptr || ext->present == 0) {
            return s;
        }
        s.bounding = true;
        xcb_shape_query_version_reply_t* version =
            xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr);
        if (version != nullptr) {
            s.input = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 1);
            std::free(version);
        }
        return s;
    }();
    return support;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const auto length = static_cast<std::uint16_t>(std::char_traits<char>::length(name));
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* c)
{
    static const xcb_atom_t atom = internAtom(c, "_NET_FRAME_EXTENTS");
    return atom;
}

}  // namespace

bool setXShape(QWidget& window, std::span<const forms::Rect> rects)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || !shapeSupport(c).bounding) {
        return false;
    }
    constexpr std::int32_t minCoord = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t maxCoord = std::numeric_limits<std::int16_t>::max();
    std::vector<xcb_rectangle_t> xrects;
    xrects.reserve(rects.size());
    bool clipped = false;
    for (const forms::Rect& r : rects) {
        // The protocol's rectangles are 16-bit; a window is never that large, but a rectangle
        // cut to fit may no longer be banded with its neighbours, so then the server sorts.
        const std::int32_t left = std::clamp(r.left, minCoord, maxCoord);
        const std::int32_t top = std::clamp(r.top, minCoord, maxCoord);
        const std::int32_t right = std::clamp(r.right, left, left + 0xFFFF);
        const std::int32_t bottom = std::clamp(r.bottom, top, top + 0xFFFF);
        clipped = clipped || left != r.left || top != r.top || right != r.right || bottom != r.bottom;
        if (right > left && bottom > top) {
            xrects.push_back(xcb_rectangle_t{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                             static_cast<std::uint16_t>(right - left),
                                             static_cast<std::uint16_t>(bottom - top)});
        }
    }
    const auto ordering = static_cast<std::uint8_t>(clipped ? XCB_CLIP_ORDERING_UNSORTED : XCB_CLIP_ORDERING_YX_BANDED);
    const auto count = static_cast<std::uint32_t>(xrects.size());
    const auto xwindow = static_cast<xcb_window_t>(window.winId());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, ordering, xwindow, 0, 0, count, xrects.data());
    // NOTE: an unset input shape reads back as the whole window, although the server clips input
    // to the bounding shape anyway; setting it too keeps what the server reports exact.
    if (shapeSupport(c).input) {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, ordering, xwindow, 0, 0, count, xrects.data());
    }
    // NOTE: Qt flushes its connection only when it has something of its own to send or when the
    // event loop is about to sleep with X events pending; an outline left in the buffer can wait
    // there for seconds while only timers fire. One flush per outline, as the frame sets one.
    xcb_flush(c);
    return true;
}

bool setXBackground(QWidget& window, unsigned int rgb)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return false;
    }
    // NOTE: Qt makes its windows 24- or 32-bit TrueColor, where a pixel value is the colour's
    // bits; a window of a colour-mapped visual falls back to Qt's painting.
    if (window.depth() < 24) {
        return false;
    }
    const auto xwindow = static_cast<xcb_window_t>(window.winId());
    const std::uint32_t pixel = 0xFF000000U | (rgb & 0xFFFFFFU);
    xcb_change_window_attributes(c, xwindow, XCB_CW_BACK_PIXEL, &pixel);
    // NOTE: the server now paints the window itself, so exposure events tell the program nothing;
    // an outline re-cut every frame uncovers new squares each time, and each would otherwise wake
    // Qt's event thread and its main loop for nothing.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xwindow), nullptr);
    if (attributes != nullptr) {
        const std::uint32_t mask = attributes->your_event_mask & ~std::uint32_t{XCB_EVENT_MASK_EXPOSURE};
        std::free(attributes);
        xcb_change_window_attributes(c, xwindow, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_clear_area(c, 0, xwindow, 0, 0, 0, 0);
    return true;
}

void markSkipTaskbar(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    static const xcb_atom_t netWmState = internAtom(c, "_NET_WM_STATE");
    static const std::array<xcb_atom_t, 2> skip{internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                                internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (netWmState == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE) {
        return;
    }
    // NOTE: merged with what the window holds, not replaced: Qt merges its own states (above,
    // modal) into what it finds on the window when it maps it, and a window manager that keeps
    // the property of a withdrawn window must not collect duplicates.
    const auto xwindow = static_cast<xcb_window_t>(window.winId());
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xwindow, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply != nullptr) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    const std::size_t before = states.size();
    for (const xcb_atom_t atom : skip) {
        if (std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
        }
    }
    if (states.size() != before) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xwindow, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
}

std::optional<QMargins> frameExtents(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || frameExtentsAtom(c) == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto xwindow = static_cast<xcb_window_t>(window.winId());
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xwindow, frameExtentsAtom(c), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::optional<QMargins> extents;
    if (reply->format == 32 && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) == 16) {
        // left, right, top, bottom
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const auto px = [](std::uint32_t n) { return static_cast<int>(std::min<std::uint32_t>(n, 1000)); };
        extents = QMargins(px(v[0]), px(v[2]), px(v[1]), px(v[3]));
    }
    std::free(reply);
    return extents;
}

FrameExtentsWatch::FrameExtentsWatch(QWidget& window, std::function<void(QMargins)> onChange)
    : window_(window), onChange_(std::move(onChange))
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(this);
    }
}

FrameExtentsWatch::~FrameExtentsWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    xcb_connection_t* c = connection();
    if (c == nullptr || notify->atom != frameExtentsAtom(c) || notify->window != window_.winId()) {
        return false;
    }
    if (const std::optional<QMargins> extents = frameExtents(window_)) {
        onChange_(*extents);
    }
    return false;  // Qt wants to see it too
}

}  // namespace platform_qt
