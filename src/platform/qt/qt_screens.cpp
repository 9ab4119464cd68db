// The Qt backend's screens in device pixels. See qt_screens.h.
#include "qt_screens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <QGuiApplication>
#include <QScreen>

namespace wiblet::qt {

namespace {

// The screen's device pixels per Qt pixel: a whole number (main() sees to it).
int factorOf(const QScreen& screen)
{
    return forms::DeviceScale::ofFactor(screen.devicePixelRatio()).factor();
}

// The arithmetic is 64-bit because a 32-bit square overflows from a distance of 46341 pixels on.
std::int64_t squared(std::int64_t value)
{
    return value * value;
}

// How far a point lies from a rectangle (squared); 0 inside it.
std::int64_t distanceSquared(const forms::Rect& r, std::int64_t x, std::int64_t y)
{
    // The right and bottom edges lie just outside the rectangle, hence the + 1: for columns 0 to
    // 1920, x = 1919 gives 0 and x = 1920 gives 1. Two screens side by side therefore never both
    // claim the column where they meet.
    const std::int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    const std::int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    return squared(dx) + squared(dy);
}

}  // namespace

namespace {

// The Xft.dpi value of the X resources on the connection's first screen; 0 when there is none.
int resourcesDpi(xcb_connection_t* connection, xcb_window_t root)
{
    // The length is counted in 32-bit units, so up to 4 MiB of resources are read; anything beyond
    // that is not looked at.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1U << 20U);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return 0;
    }
    // The property's bytes carry no terminating zero, so the length comes from the reply. They are
    // copied because they live inside the reply, which is freed next. A root without the property
    // gives an empty string, and the loop below does not run.
    const std::string resources(static_cast<const char*>(xcb_get_property_value(reply)),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    constexpr std::string_view kName = "Xft.dpi:";
    for (std::size_t line = 0; line < resources.size();) {
        // A last line without a newline ends at the end of the text; the next start then lies past
        // the size and ends the loop.
        const std::size_t end = std::min(resources.find('\n', line), resources.size());
        // The name counts only at the very start of a line, and the first such line decides, even
        // when its value is unusable.
        if (resources.compare(line, kName.size(), kName) == 0) {
            const std::string value = resources.substr(line + kName.size(), end - line - kName.size());
            const long dpi = std::strtol(value.c_str(), nullptr, 10);
            // strtol skips the blanks or tab after the colon and stops at the first character that
            // is no digit, so "96.5" gives 96. Text without a number gives 0, the same as no
            // entry.
            return dpi > 0 && dpi < std::numeric_limits<int>::max() ? static_cast<int>(dpi) : 0;
        }
        line = end + 1;
    }
    return 0;
}

}  // namespace

void holdScaleToTheScreen(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object too has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Kept before the iterator moves on: the resources are read from this screen, and it stands in
    // when the display's screen number is beyond the last one.
    const xcb_screen_t* first = screens.rem > 0 ? screens.data : nullptr;
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.rem > 0 ? screens.data : first;
    // NOTE: Qt reads the X resources from the first screen's root, as every X client does.
    const int resourceDpi = first != nullptr ? resourcesDpi(connection, first->root) : 0;
    // The screen data belongs to the connection, so the height is copied out before the
    // disconnect; after it the pointers are only compared with null.
    const std::int32_t height = screen != nullptr ? screen->height_in_pixels : 0;
    xcb_disconnect(connection);
    if (screen == nullptr) {
        return;
    }
    const char* fontDpi = std::getenv("QT_FONT_DPI");
    // An unset variable, or one that does not start with a number, gives 0 and leaves the choice
    // to the resource, then to 96.
    const long forcedDpi = fontDpi != nullptr ? std::strtol(fontDpi, nullptr, 10) : 0;
    const int dpi = forcedDpi > 0 && forcedDpi < std::numeric_limits<int>::max() ? static_cast<int>(forcedDpi)
                                                                                 : (resourceDpi > 0 ? resourceDpi : 96);
    const char* userFactor = std::getenv("QT_SCALE_FACTOR");
    const int user = userFactor != nullptr ? static_cast<int>(std::strtol(userFactor, nullptr, 10)) : 1;
    // The two factors multiply: a DPI factor of 2 with a user factor of 2 asks for 4. A user
    // factor below 1 counts as 1.
    const forms::DeviceScale wanted(forms::DeviceScale::ofDpi(dpi).factor() * std::max(user, 1));
    const forms::DeviceScale fitting = wanted.fittingMonitorHeight(height);
    // Both variables are replaced together, since a user factor left in place would multiply the
    // new DPI's again. With a fitting factor of 3 they become 1 and 288. When the wanted scale
    // fits, the environment stays untouched.
    if (fitting != wanted) {
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        ::setenv("QT_FONT_DPI", std::to_string(96 * fitting.factor()).c_str(), 1);
    }
}

forms::DeviceScale screensDeviceScale()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? forms::DeviceScale(factorOf(*primary)) : forms::DeviceScale(1);
}

QScreen* screenOfDevicePlace(const forms::Rect& device)
{
    const std::int64_t x = (std::int64_t{device.left} + device.right) / 2;
    const std::int64_t y = (std::int64_t{device.top} + device.bottom) / 2;
    QScreen* nearest = nullptr;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        // A screen that holds the centre has distance 0. The comparison is strict, so among
        // equally near screens the first in Qt's list wins.
        const std::int64_t distance = distanceSquared(deviceBoundsOf(*screen), x, y);
        if (distance < best) {
            nearest = screen;
            best = distance;
        }
    }
    return nearest;
}

QRect logicalOf(const forms::Rect& device, const QScreen* screen)
{
    if (screen == nullptr) {
        return QRect(device.left, device.top, device.right - device.left, device.bottom - device.top);
    }
    const forms::DeviceScale scale(factorOf(*screen));
    const QPoint origin = screen->geometry().topLeft();
    // Only the distance from the screen's corner is scaled, the corner itself is not: at ratio 2
    // on a screen starting at 3840, device column 3940 becomes 3840 + 50 = 3890. deviceOf takes
    // the same steps backwards.
    return QRect(origin.x() + scale.edgeToGrid(device.left - origin.x()),
                 origin.y() + scale.edgeToGrid(device.top - origin.y()), scale.edgeToGrid(device.right - device.left),
                 scale.edgeToGrid(device.bottom - device.top));
}

forms::Rect deviceOf(const QRect& logical, const QScreen* screen)
{
    if (screen == nullptr) {
        // The far edges are built from position plus size, because QRect::right() and bottom()
        // name the last pixel inside, one less than the exclusive edges of forms::Rect.
        return {logical.x(), logical.y(), logical.x() + logical.width(), logical.y() + logical.height()};
    }
    const forms::DeviceScale scale(factorOf(*screen));
    const QPoint origin = screen->geometry().topLeft();
    const std::int32_t left = origin.x() + scale.toDevice(logical.x() - origin.x());
    const std::int32_t top = origin.y() + scale.toDevice(logical.y() - origin.y());
    return {left, top, left + scale.toDevice(logical.width()), top + scale.toDevice(logical.height())};
}

QPoint devicePointOf(QPointF logical)
{
    const QScreen* screen = QGuiApplication::screenAt(logical.toPoint());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return logical.toPoint();
    }
    const double factor = factorOf(*screen);
    const QPointF origin = screen->geometry().topLeft();
    // Rounding comes last so that fractions of a Qt pixel survive the scaling: 10.5 from the
    // corner at ratio 2 is 21 device pixels, where rounding first would give 22.
    return (origin + (logical - origin) * factor).toPoint();
}

QMargins logicalOf(const QMargins& device, const QScreen* screen)
{
    if (screen == nullptr) {
        return device;
    }
    const forms::DeviceScale scale(factorOf(*screen));
    // Margins are distances, so the screen's corner plays no part here.
    return QMargins(scale.edgeToGrid(device.left()), scale.edgeToGrid(device.top()), scale.edgeToGrid(device.right()),
                    scale.edgeToGrid(device.bottom()));
}

forms::Rect deviceBoundsOf(const QScreen& screen)
{
    return deviceOf(screen.geometry(), &screen);
}

forms::Rect deviceWorkAreaOf(const QScreen& screen)
{
    return deviceOf(screen.availableGeometry(), &screen);
}

QImage enlarged(const QImage& picture, forms::DeviceScale scale)
{
    const int s = scale.factor();
    if (s == 1 || picture.isNull()) {
        return picture;
    }
    // The copy loop below reads and writes whole 32-bit pixels, so a picture in a format other
    // than these three is converted first.
    const QImage source = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ||
                                  picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.width() * s, source.height() * s, source.format());
    // QImage is null when its memory could not be allocated; the caller then gets a null picture.
    if (out.isNull()) {
        return {};
    }
    for (int y = 0; y < out.height(); ++y) {
        // Integer division repeats each source row and pixel s times: at s = 2, output rows 4 and
        // 5 both come from source row 2.
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y / s));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            to[x] = from[x / s];
        }
    }
    return out;
}

}  // namespace wiblet::qt
