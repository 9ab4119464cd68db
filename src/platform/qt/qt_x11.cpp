// Direct X requests on Qt's xcb connection. See qt_x11.h.
#include "qt_x11.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace wiblet::qt {

namespace {

// Longest caption read from a window; a property can hold far more than any caption needs.
constexpr std::size_t kMostCaptionBytes = 64 * 1024;

xcb_connection_t* connection()
{
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    // NOTE: Qt opens the display's default screen only, so the first root is the one.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen != nullptr ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t xWindowOf(QWidget& window)
{
    return static_cast<xcb_window_t>(window.winId());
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
        const XcbReply<xcb_shape_query_version_reply_t> version(
            xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
        if (version) {
            s.input = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 1);
        }
        return s;
    }();
    return support;
}

enum class Atom : std::uint8_t {
    NetWmState,
    NetWmStateSkipTaskbar,
    NetWmStateSkipPager,
    NetWmWindowType,
    NetWmWindowTypeDock,
    NetFrameExtents,
    NetActiveWindow,
    NetWmName,
    Utf8String,
    Count,
};

constexpr std::array<const char*, static_cast<std::size_t>(Atom::Count)> kAtomNames = {
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_FRAME_EXTENTS",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_NAME",
    "UTF8_STRING",
};

// The atom, interned on first use and kept (Qt keeps one connection for the process's life).
xcb_atom_t atom(xcb_connection_t* c, Atom which)
{
    static std::array<xcb_atom_t, kAtomNames.size()> cache{};
    xcb_atom_t& cached = cache.at(static_cast<std::size_t>(which));
    if (cached == XCB_ATOM_NONE) {
        const char* name = kAtomNames.at(static_cast<std::size_t>(which));
        const auto length = static_cast<std::uint16_t>(std::strlen(name));
        const XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr));
        if (reply) {
            cached = reply->atom;
        }
    }
    return cached;
}

// A property of any window, its errors (a vanished window) taken with the reply. Nothing when the
// request failed or the property is not of the type (unless any was asked for) and format.
XcbReply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                            std::uint8_t format, std::uint32_t longLength)
{
    if (window == XCB_WINDOW_NONE || name == XCB_ATOM_NONE) {
        return nullptr;
    }
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, longLength), &rawError));
    const XcbReply<xcb_generic_error_t> error(rawError);
    if (error || !reply || reply->type == XCB_ATOM_NONE || reply->format != format ||
        (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type)) {
        return nullptr;
    }
    return reply;
}

std::uint32_t propertyBytes(const xcb_get_property_reply_t& reply)
{
    return static_cast<std::uint32_t>(std::max(0, xcb_get_property_value_length(&reply)));
}

// Property lengths are asked for in 32-bit units.
std::uint32_t unitsFor(std::size_t bytes)
{
    return static_cast<std::uint32_t>((std::min(bytes, kMostCaptionBytes) + 3) / 4);
}

std::string latin1ToUtf8(std::string_view latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            utf8 += ch;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6U));
            utf8 += static_cast<char>(0x80 | (byte & 0x3FU));
        }
    }
    return utf8;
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
    const xcb_window_t xwindow = xWindowOf(window);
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
    const xcb_window_t xwindow = xWindowOf(window);
    const std::uint32_t pixel = 0xFF000000U | (rgb & 0xFFFFFFU);
    xcb_change_window_attributes(c, xwindow, XCB_CW_BACK_PIXEL, &pixel);
    // NOTE: the server now paints the window itself, so exposure events tell the program nothing;
    // an outline re-cut every frame uncovers new squares each time, and each would otherwise wake
    // Qt's event thread and its main loop for nothing.
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xwindow), nullptr));
    if (attributes) {
        const std::uint32_t mask = attributes->your_event_mask & ~std::uint32_t{XCB_EVENT_MASK_EXPOSURE};
        xcb_change_window_attributes(c, xwindow, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_clear_area(c, 0, xwindow, 0, 0, 0, 0);
    return true;
}

bool markAsDock(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return false;
    }
    const xcb_atom_t type = atom(c, Atom::NetWmWindowType);
    const xcb_atom_t dock = atom(c, Atom::NetWmWindowTypeDock);
    if (type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) {
        return false;
    }
    // NOTE: replaces the type Qt gave the window when it made it (a utility window for Qt::Tool);
    // Qt writes the type again only when the window's flags change, which they never do here.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xWindowOf(window), type, XCB_ATOM_ATOM, 32, 1, &dock);
    return true;
}

void markSkipTaskbar(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const xcb_atom_t netWmState = atom(c, Atom::NetWmState);
    const std::array<xcb_atom_t, 2> skip{atom(c, Atom::NetWmStateSkipTaskbar), atom(c, Atom::NetWmStateSkipPager)};
    if (netWmState == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE) {
        return;
    }
    // NOTE: merged with what the window holds, not replaced: Qt merges its own states (above,
    // modal) into what it finds on the window when it maps it, and a window manager that keeps
    // the property of a withdrawn window must not collect duplicates.
    const xcb_window_t xwindow = xWindowOf(window);
    std::vector<xcb_atom_t> states;
    if (const auto reply = property(c, xwindow, netWmState, XCB_ATOM_ATOM, 32, 64)) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(data, data + propertyBytes(*reply) / 4);
    }
    const std::size_t before = states.size();
    for (const xcb_atom_t state : skip) {
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            states.push_back(state);
        }
    }
    if (states.size() != before) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xwindow, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
}

std::optional<QMargins> frameExtents(std::uint32_t window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    const auto reply = property(c, window, atom(c, Atom::NetFrameExtents), XCB_ATOM_CARDINAL, 32, 4);
    if (!reply || propertyBytes(*reply) != 16) {
        return std::nullopt;
    }
    // left, right, top, bottom; a frame wider than any screen is nonsense, kept in bounds.
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto px = [](std::uint32_t n) { return static_cast<int>(std::min<std::uint32_t>(n, 1000)); };
    return QMargins(px(v[0]), px(v[2]), px(v[1]), px(v[3]));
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
    const xcb_window_t xwindow = xWindowOf(window_);
    if (c == nullptr || notify->atom != atom(c, Atom::NetFrameExtents) || notify->window != xwindow) {
        return false;
    }
    if (const std::optional<QMargins> extents = frameExtents(xwindow)) {
        onChange_(*extents);
    }
    return false;  // Qt wants to see it too
}

std::uint32_t activeWindow()
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return 0;
    }
    const auto reply = property(c, rootWindow(c), atom(c, Atom::NetActiveWindow), XCB_ATOM_WINDOW, 32, 1);
    if (!reply || propertyBytes(*reply) < 4) {
        return 0;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool requestActivation(std::uint32_t window)
{
    xcb_connection_t* c = connection();
    const xcb_atom_t netActiveWindow = c != nullptr ? atom(c, Atom::NetActiveWindow) : xcb_atom_t{XCB_ATOM_NONE};
    if (netActiveWindow == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = netActiveWindow;
    // NOTE: source 2 is a request on the user's behalf (as a pager makes it), which window
    // managers grant at once; an application's request (1) waits for the program to have been
    // used last and may only mark the window urgent. No timestamp: now.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

std::string windowName(std::uint32_t window, std::size_t maxBytes)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || maxBytes == 0) {
        return {};
    }
    std::string name;
    const xcb_atom_t utf8String = atom(c, Atom::Utf8String);
    const auto text = [](const xcb_get_property_reply_t& reply) {
        return std::string_view(static_cast<const char*>(xcb_get_property_value(&reply)), propertyBytes(reply));
    };
    // NOTE: _NET_WM_NAME is UTF8_STRING by its definition; some tools write it as STRING, but
    // its bytes are UTF-8 all the same.
    if (const auto netName =
            property(c, window, atom(c, Atom::NetWmName), XCB_GET_PROPERTY_TYPE_ANY, 8, unitsFor(maxBytes))) {
        name = text(*netName);
    } else if (const auto wmName =
                   property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 8, unitsFor(maxBytes))) {
        // NOTE: WM_NAME is Latin-1 (STRING) by the protocol; some programs put UTF-8 there, and
        // compound text starts out in Latin-1, which covers what a caption compare looks for.
        name = wmName->type == utf8String ? std::string(text(*wmName)) : latin1ToUtf8(text(*wmName));
    }
    if (name.size() > maxBytes) {
        name.resize(maxBytes);
    }
    return name;
}

std::optional<forms::Rect> outerRect(std::uint32_t window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const xcb_window_t root = rootWindow(c);
    // Both asked at once: one round trip. Errors (a vanished window) come with the replies.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    const xcb_translate_coordinates_cookie_t originCookie = xcb_translate_coordinates(c, window, root, 0, 0);
    xcb_generic_error_t* rawGeometryError = nullptr;
    xcb_generic_error_t* rawOriginError = nullptr;
    const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, &rawGeometryError));
    const XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, originCookie, &rawOriginError));
    const XcbReply<xcb_generic_error_t> geometryError(rawGeometryError);
    const XcbReply<xcb_generic_error_t> originError(rawOriginError);
    if (geometryError || originError || !geometry || !origin) {
        return std::nullopt;
    }
    // The origin is that of the window's inside; its border lies around it.
    const int border = geometry->border_width;
    forms::Rect rect{origin->dst_x - border, origin->dst_y - border, origin->dst_x + geometry->width + border,
                     origin->dst_y + geometry->height + border};
    if (const std::optional<QMargins> frame = frameExtents(window)) {
        rect.left -= frame->left();
        rect.top -= frame->top();
        rect.right += frame->right();
        rect.bottom += frame->bottom();
    }
    return rect;
}

std::optional<PointerState> queryPointer()
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    const XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return PointerState{QPoint(reply->root_x, reply->root_y), (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0};
}

}  // namespace wiblet::qt
