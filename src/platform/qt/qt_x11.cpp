// Direct X requests on Qt's xcb connection. See qt_x11.h.
#include "qt_x11.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace wiblet::qt {

namespace {

// Longest caption read from a window; a property can hold far more than any caption needs.
constexpr std::size_t kMostCaptionBytes = 64 * 1024;
// Largest picture the server is given for a window's background; a larger window shows its colour.
constexpr std::int64_t kMostPictureBytes = std::int64_t{64} * 1024 * 1024;
// The protocol's longest side of a pixmap.
constexpr int kMostPixmapSide = std::numeric_limits<std::int16_t>::max();

xcb_connection_t* cachedConnection = nullptr;

void forgetConnection()
{
    cachedConnection = nullptr;
}

xcb_connection_t* connection()
{
    // NOTE: Qt opens its one connection with QApplication and closes it with it; looking it up
    // through the native interface costs a string compare and a dynamic cast, and every frame
    // needs it, so it is looked up once and forgotten when QApplication ends.
    if (cachedConnection == nullptr && qGuiApp != nullptr) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            cachedConnection = x11->connection();
            if (cachedConnection != nullptr) {
                qAddPostRoutine(forgetConnection);
            }
        }
    }
    return cachedConnection;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    // NOTE: Qt opens the display's default screen only, so the first root is the one.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen != nullptr ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool hasShape(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shape_id);
    return ext != nullptr && ext->present != 0;
}

enum class Atom : std::uint8_t {
    NetWmState,
    NetWmStateSkipTaskbar,
    NetWmStateSkipPager,
    NetWmWindowType,
    NetWmWindowTypeDock,
    NetWmWindowTypeUtility,
    NetWmStateAbove,
    NetSupportingWmCheck,
    GtkFrameExtents,
    NetFrameExtents,
    NetActiveWindow,
    NetWmName,
    Utf8String,
    Count,
};

constexpr std::array<const char*, static_cast<std::size_t>(Atom::Count)> kAtomNames = {
    "_NET_WM_STATE",       "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK",   "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_STATE_ABOVE", "_NET_SUPPORTING_WM_CHECK",   "_GTK_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS",  "_NET_ACTIVE_WINDOW",         "_NET_WM_NAME",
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

xcb_connection_t* qtConnection()
{
    return connection();
}

XWindow programRoot()
{
    xcb_connection_t* c = connection();
    return c != nullptr ? rootWindow(c) : XWindow{0};
}

int programScreen()
{
    // The screen of rootWindow(): the first.
    return 0;
}

std::uint32_t internAtom(std::string_view name)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max()) {
        return XCB_ATOM_NONE;
    }
    static std::unordered_map<std::string, xcb_atom_t> interned;
    const std::string key(name);
    if (const auto found = interned.find(key); found != interned.end()) {
        return found->second;
    }
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    interned.emplace(key, reply->atom);
    return reply->atom;
}

bool setXShape(XWindow window, std::span<const forms::Rect> rects)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || !hasShape(c)) {
        return false;
    }
    constexpr std::int32_t minCoord = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t maxCoord = std::numeric_limits<std::int16_t>::max();
    // Kept between calls: the overlay sends an outline 20 times a second.
    thread_local std::vector<xcb_rectangle_t> xrects;
    xrects.clear();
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
    // NOTE: the bounding shape alone: the server takes input only where the bounding shape and
    // the input shape meet, and nothing gives these windows an input shape of their own (Qt sets
    // one only for windows that are transparent for input), so one request per outline is enough.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, ordering, window, 0, 0,
                         static_cast<std::uint32_t>(xrects.size()), xrects.data());
    // NOTE: Qt flushes its connection only when it has something of its own to send or when the
    // event loop is about to sleep with X events pending; an outline left in the buffer can wait
    // there for seconds while only timers fire. One flush per outline, as the frame sets one.
    xcb_flush(c);
    return true;
}

namespace {

bool setWindowType(XWindow window, Atom which)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return false;
    }
    const xcb_atom_t type = atom(c, Atom::NetWmWindowType);
    const xcb_atom_t value = atom(c, which);
    if (type == XCB_ATOM_NONE || value == XCB_ATOM_NONE) {
        return false;
    }
    // NOTE: replaces the type Qt gave the window when it made it (a normal window, and KDE's
    // override type for a frameless one); Qt writes the type again only when the window's flags
    // change, which they never do here.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &value);
    return true;
}

// Adds the states to the window's _NET_WM_STATE (a window that is not mapped).
void addStates(XWindow window, std::span<const Atom> wanted)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const xcb_atom_t netWmState = atom(c, Atom::NetWmState);
    std::vector<xcb_atom_t> add;
    for (const Atom which : wanted) {
        add.push_back(atom(c, which));
    }
    if (netWmState == XCB_ATOM_NONE || std::find(add.begin(), add.end(), XCB_ATOM_NONE) != add.end()) {
        return;
    }
    // NOTE: merged with what the window holds, not replaced: Qt merges its own states (above,
    // modal) into what it finds on the window when it maps it, and a window manager that keeps
    // the property of a withdrawn window must not collect duplicates.
    std::vector<xcb_atom_t> states;
    if (const auto reply = property(c, window, netWmState, XCB_ATOM_ATOM, 32, 64)) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(data, data + propertyBytes(*reply) / 4);
    }
    const std::size_t before = states.size();
    for (const xcb_atom_t state : add) {
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            states.push_back(state);
        }
    }
    if (states.size() != before) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
}

}  // namespace

bool markAsDock(XWindow window)
{
    return setWindowType(window, Atom::NetWmWindowTypeDock);
}

void moveXWindow(XWindow window, int left, int top)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const std::array<std::uint32_t, 2> place{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place.data());
    xcb_flush(c);
}

bool markAsUtility(XWindow window)
{
    return setWindowType(window, Atom::NetWmWindowTypeUtility);
}

void markSkipTaskbar(XWindow window)
{
    constexpr std::array<Atom, 2> states{Atom::NetWmStateSkipTaskbar, Atom::NetWmStateSkipPager};
    addStates(window, states);
}

void markSkipTaskbarAndAbove(XWindow window)
{
    // NOTE: only _NET_WM_STATE_ABOVE, the state every window manager of the EWMH knows; Qt's
    // WindowStaysOnTopHint adds KDE's old _NET_WM_STATE_STAYS_ON_TOP, which others log as unknown.
    constexpr std::array<Atom, 3> states{Atom::NetWmStateSkipTaskbar, Atom::NetWmStateSkipPager, Atom::NetWmStateAbove};
    addStates(window, states);
}

std::string windowManagerName()
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return {};
    }
    const xcb_atom_t check = atom(c, Atom::NetSupportingWmCheck);
    const auto onRoot = property(c, rootWindow(c), check, XCB_ATOM_WINDOW, 32, 1);
    if (!onRoot || propertyBytes(*onRoot) < 4) {
        return {};
    }
    const xcb_window_t child = *static_cast<const xcb_window_t*>(xcb_get_property_value(onRoot.get()));
    // NOTE: the check window names itself while the window manager that made it runs; a stale
    // one, left by a window manager that ended, does not, or is gone.
    const auto onChild = property(c, child, check, XCB_ATOM_WINDOW, 32, 1);
    if (!onChild || propertyBytes(*onChild) < 4 ||
        *static_cast<const xcb_window_t*>(xcb_get_property_value(onChild.get())) != child) {
        return {};
    }
    return windowName(child, 256);
}

bool windowManagerTiles()
{
    // NOTE: i3 puts every dock into its bar area at the screen's top or bottom, as wide as the
    // screen and as tall as the dock (its i3bar is one), keeps the area off its tiles, and raises
    // a floating window over every other when it is focused, whatever its states ask. The window
    // manager of wlroots' Xwayland (sway's) tiles a dock like any window.
    const std::string name = windowManagerName();
    return name == "i3" || name == "wlroots wm";
}

void markFrameDrawnByWindow(XWindow window)
{
    xcb_connection_t* c = connection();
    const xcb_atom_t extents = c != nullptr ? atom(c, Atom::GtkFrameExtents) : xcb_atom_t{XCB_ATOM_NONE};
    if (extents == XCB_ATOM_NONE) {
        return;
    }
    // left, right, top, bottom
    constexpr std::array<std::uint32_t, 4> none{0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, extents, XCB_ATOM_CARDINAL, 32, 4, none.data());
}

// --- ServerPainting ---------------------------------------------------------------------------

ServerPainting::ServerPainting(XWindow window) : window_(window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes) {
        return;
    }
    const std::uint32_t mask = attributes->your_event_mask & ~std::uint32_t{XCB_EVENT_MASK_EXPOSURE};
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);

    const xcb_setup_t* setup = xcb_get_setup(c);
    std::optional<Format> found;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0 && !found; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0 && !found;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& v = *visuals.data;
                if (v.visual_id == attributes->visual) {
                    found = Format{.depth = depths.data->depth,
                                   .trueColour = v._class == XCB_VISUAL_CLASS_TRUE_COLOR,
                                   .redMask = v.red_mask,
                                   .greenMask = v.green_mask,
                                   .blueMask = v.blue_mask,
                                   .colormap = attributes->colormap};
                    break;
                }
            }
        }
    }
    if (!found) {
        return;
    }
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == found->depth) {
            found->bitsPerPixel = formats.data->bits_per_pixel;
            found->scanlinePad = formats.data->scanline_pad;
            format_ = found;
            return;
        }
    }
}

std::optional<std::vector<std::uint32_t>> ServerPainting::pixels(std::span<const unsigned int> colours) const
{
    std::vector<std::uint32_t> values;
    values.reserve(colours.size());
    if (format_->trueColour) {
        // The channel's bits under its mask, scaled from 8 bits to the mask's width.
        const auto channel = [](unsigned int value, std::uint32_t mask) -> std::uint32_t {
            if (mask == 0) {
                return 0;
            }
            const int shift = std::countr_zero(mask);
            const std::uint64_t most = mask >> shift;
            return static_cast<std::uint32_t>(((value & 0xFFU) * most + 127) / 255 << shift) & mask;
        };
        for (const unsigned int rgb : colours) {
            values.push_back(channel(rgb >> 16U, format_->redMask) | channel(rgb >> 8U, format_->greenMask) |
                             channel(rgb, format_->blueMask));
        }
        return values;
    }
    // Other visuals take their pixel values from the window's colormap: every colour asked at
    // once, one round trip for all.
    xcb_connection_t* c = connection();
    std::vector<xcb_alloc_color_cookie_t> cookies;
    cookies.reserve(colours.size());
    const auto scale = [](unsigned int value) { return static_cast<std::uint16_t>((value & 0xFFU) * 257U); };
    for (const unsigned int rgb : colours) {
        cookies.push_back(xcb_alloc_color(c, format_->colormap, scale(rgb >> 16U), scale(rgb >> 8U), scale(rgb)));
    }
    bool allocated = true;
    for (const xcb_alloc_color_cookie_t cookie : cookies) {
        xcb_generic_error_t* rawError = nullptr;
        const XcbReply<xcb_alloc_color_reply_t> reply(xcb_alloc_color_reply(c, cookie, &rawError));
        const XcbReply<xcb_generic_error_t> error(rawError);
        allocated = allocated && reply && !error;
        values.push_back(reply ? reply->pixel : 0);
    }
    if (!allocated) {
        return std::nullopt;
    }
    return values;
}

bool ServerPainting::paint(unsigned int rgb, const QImage& picture, QSize size)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || !format_) {
        return false;
    }
    const unsigned int colour = rgb & 0xFFFFFFU;
    const std::optional<std::vector<std::uint32_t>> background = pixels(std::span(&colour, 1));
    if (!background) {
        return false;
    }
    const bool pictured = !picture.isNull() && paintPicture(colour, picture, size);
    if (!pictured) {
        xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXEL, background->data());
    }
    xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
    xcb_flush(c);
    return pictured || picture.isNull();
}

bool ServerPainting::paintPicture(unsigned int colour, const QImage& picture, QSize size)
{
    xcb_connection_t* c = connection();
    const Format& f = *format_;
    const int width = size.width();
    const int height = size.height();
    const int bytesPerPixel = f.bitsPerPixel / 8;
    if (width < 1 || height < 1 || width > kMostPixmapSide || height > kMostPixmapSide || f.bitsPerPixel % 8 != 0 ||
        bytesPerPixel < 1 || bytesPerPixel > 4 || f.scanlinePad < 8) {
        return false;
    }
    const std::int64_t stride =
        (std::int64_t{width} * f.bitsPerPixel + f.scanlinePad - 1) / f.scanlinePad * f.scanlinePad / 8;
    // The request carries 24 bytes besides the rows.
    const std::int64_t requestBytes = std::int64_t{xcb_get_maximum_request_length(c)} * 4 - 24;
    const std::int64_t rowsPerRequest = std::min<std::int64_t>(height, requestBytes / stride);
    if (stride * height > kMostPictureBytes || rowsPerRequest < 1) {
        return false;
    }

    // The picture's part inside the window, blended over the colour.
    const QImage source = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32);
    const bool opaque = source.format() == QImage::Format_RGB32;
    const int shownWidth = std::min(width, source.width());
    const int shownHeight = std::min(height, source.height());
    std::vector<unsigned int> colours;
    colours.reserve(static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight) + 1);
    colours.push_back(colour);
    for (int y = 0; y < shownHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < shownWidth; ++x) {
            const QRgb p = row[x];
            const unsigned int alpha = opaque ? 255U : static_cast<unsigned int>(qAlpha(p));
            const auto blend = [alpha](int over, unsigned int under) {
                return (static_cast<unsigned int>(over) * alpha + under * (255U - alpha) + 127U) / 255U;
            };
            colours.push_back(blend(qRed(p), (colour >> 16U) & 0xFFU) << 16U |
                              blend(qGreen(p), (colour >> 8U) & 0xFFU) << 8U | blend(qBlue(p), colour & 0xFFU));
        }
    }
    std::vector<unsigned int> distinct = colours;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const std::optional<std::vector<std::uint32_t>> values = pixels(distinct);
    if (!values) {
        return false;
    }
    const auto pixelOf = [&](unsigned int rgb) {
        return (*values)[static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), rgb) -
                                                  distinct.begin())];
    };
    const std::uint32_t backgroundPixel = pixelOf(colour);
    const bool mostSignificantFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const auto put = [&](std::uint8_t* at, std::uint32_t value) {
        for (int i = 0; i < bytesPerPixel; ++i) {
            const int shift = 8 * (mostSignificantFirst ? bytesPerPixel - 1 - i : i);
            at[i] = static_cast<std::uint8_t>(value >> shift);
        }
    };

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, f.depth, pixmap, window_, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride * rowsPerRequest));
    for (int top = 0; top < height; top += static_cast<int>(rowsPerRequest)) {
        const int count = std::min(height - top, static_cast<int>(rowsPerRequest));
        for (int r = 0; r < count; ++r) {
            const int y = top + r;
            std::uint8_t* line = rows.data() + static_cast<std::ptrdiff_t>(stride) * r;
            for (int x = 0; x < width; ++x) {
                const bool inPicture = x < shownWidth && y < shownHeight;
                const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(shownWidth) +
                                          static_cast<std::size_t>(x) + 1;
                put(line + static_cast<std::ptrdiff_t>(x) * bytesPerPixel,
                    inPicture ? pixelOf(colours[index]) : backgroundPixel);
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(top), 0, f.depth,
                      static_cast<std::uint32_t>(stride * count), rows.data());
    }
    xcb_free_gc(c, gc);
    // NOTE: the window keeps the pixmap as its background for as long as it needs it; the
    // program's own reference to it can go at once.
    xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_free_pixmap(c, pixmap);
    return true;
}

std::optional<QMargins> frameExtents(XWindow window)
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

FrameExtentsWatch::FrameExtentsWatch(XWindow window, std::function<void(QMargins)> onChange)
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
    if (c == nullptr || notify->atom != atom(c, Atom::NetFrameExtents) || notify->window != window_) {
        return false;
    }
    if (const std::optional<QMargins> extents = frameExtents(window_)) {
        onChange_(*extents);
    }
    return false;  // Qt wants to see it too
}

ConfigureWatch::ConfigureWatch(XWindow window, std::function<void(forms::Rect, Change)> onChange)
    : window_(window), onChange_(std::move(onChange))
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(this);
    }
}

ConfigureWatch::~ConfigureWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
}

bool ConfigureWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_BUTTON_PRESS || kind == XCB_MOTION_NOTIFY || kind == XCB_ENTER_NOTIFY) {
        // The three share their layout up to the event window.
        const auto* input = static_cast<const xcb_button_press_event_t*>(message);
        if (input->event == window_) {
            lastUserTime_ = input->time;
        }
        return false;
    }
    xcb_window_t about = XCB_WINDOW_NONE;
    if (kind == XCB_CONFIGURE_NOTIFY) {
        about = static_cast<const xcb_configure_notify_event_t*>(message)->window;
    } else if (kind == XCB_REPARENT_NOTIFY) {
        about = static_cast<const xcb_reparent_notify_event_t*>(message)->window;
    } else if (kind == XCB_MAP_NOTIFY) {
        about = static_cast<const xcb_map_notify_event_t*>(message)->window;
    }
    if (about == XCB_WINDOW_NONE || about != window_) {
        return false;
    }
    // NOTE: the event's own place is in its parent's coordinates (a window manager's frame) when
    // it comes from the server, in the root's when the window manager sends it; asking the server
    // where the window stands now is right for both, and for a frame moved meanwhile.
    if (const std::optional<forms::Rect> rect = rectOnRoot(window_)) {
        onChange_(*rect, kind == XCB_MAP_NOTIFY ? Change::Mapped : Change::Configured);
    }
    return false;  // Qt wants to see it too
}

XWindow activeWindow()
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

void requestActivation(XWindow window, unsigned long time)
{
    xcb_connection_t* c = connection();
    const xcb_atom_t netActiveWindow = c != nullptr ? atom(c, Atom::NetActiveWindow) : xcb_atom_t{XCB_ATOM_NONE};
    if (netActiveWindow == XCB_ATOM_NONE) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = netActiveWindow;
    // NOTE: source 2 is a request on the user's behalf (as a pager makes it), which window
    // managers grant at once; an application's request (1) waits for the program to have been
    // used last and may only mark the window urgent. The time of the user's action, as window
    // managers ask (mutter calls a request without one buggy).
    message.data.data32[0] = 2;
    message.data.data32[1] = static_cast<std::uint32_t>(time);
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

std::string windowName(XWindow window, std::size_t maxBytes)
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

std::optional<forms::Rect> rectOnRoot(XWindow window)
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
    return forms::Rect{origin->dst_x - border, origin->dst_y - border, origin->dst_x + geometry->width + border,
                       origin->dst_y + geometry->height + border};
}

std::optional<forms::Rect> outerRect(XWindow window)
{
    std::optional<forms::Rect> rect = rectOnRoot(window);
    if (!rect) {
        return std::nullopt;
    }
    if (const std::optional<QMargins> frame = frameExtents(window)) {
        rect->left -= frame->left();
        rect->top -= frame->top();
        rect->right += frame->right();
        rect->bottom += frame->bottom();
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
