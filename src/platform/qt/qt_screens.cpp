// The Qt backend's screens in device pixels. See qt_screens.h.
#include "qt_screens.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <QGuiApplication>
#include <QScreen>

namespace wiblet::qt {

namespace {

// The screen's device pixels per Qt pixel: a whole number (main() sees to it).
int factorOf(const QScreen& screen)
{
    return forms::DeviceScale::ofFactor(screen.devicePixelRatio()).factor();
}

std::int64_t squared(std::int64_t value)
{
    return value * value;
}

// How far a point lies from a rectangle (squared); 0 inside it.
std::int64_t distanceSquared(const forms::Rect& r, std::int64_t x, std::int64_t y)
{
    // The right and bottom edges lie outside the rectangle, hence the + 1: with columns 0 to 1920,
    // x = 1919 is inside and gives 0, x = 1920 gives 1 and x = -5 gives 5.
    const std::int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    const std::int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    return squared(dx) + squared(dy);
}

}  // namespace

forms::DeviceScale screensDeviceScale()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? forms::DeviceScale(factorOf(*primary)) : forms::DeviceScale(1);
}

QScreen* screenOfDevicePlace(const forms::Rect& device)
{
    // Widened before the addition, so that the sum of two large coordinates cannot overflow.
    const std::int64_t x = (std::int64_t{device.left} + device.right) / 2;
    const std::int64_t y = (std::int64_t{device.top} + device.bottom) / 2;
    QScreen* nearest = nullptr;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        const std::int64_t distance = distanceSquared(deviceBoundsOf(*screen), x, y);
        // A screen that holds the centre has distance 0, which no later screen can beat; on a tie
        // the screen listed first stays.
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
    // Only the distance from the screen's corner is scaled: at factor 2 on a screen starting at
    // column 3840, device column 4040 becomes 3840 + 200 / 2 = 3940. The size is converted by
    // itself, so it does not vary with the position.
    return QRect(origin.x() + scale.edgeToGrid(device.left - origin.x()),
                 origin.y() + scale.edgeToGrid(device.top - origin.y()), scale.edgeToGrid(device.right - device.left),
                 scale.edgeToGrid(device.bottom - device.top));
}

forms::Rect deviceOf(const QRect& logical, const QScreen* screen)
{
    if (screen == nullptr) {
        // x() + width() and not QRect::right(), which is one less: the right and bottom of a
        // forms::Rect are exclusive.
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
    // At a factor above 1 Qt's screens can have gaps between them, as their corners stay put while
    // their sizes shrink; a point in such a gap is on no screen.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return logical.toPoint();
    }
    const double factor = factorOf(*screen);
    const QPointF origin = screen->geometry().topLeft();
    // Rounded only after scaling, to keep the fraction: 10.5 from the origin at factor 2 gives 21,
    // where rounding first would give 22.
    return (origin + (logical - origin) * factor).toPoint();
}

QMargins logicalOf(const QMargins& device, const QScreen* screen)
{
    if (screen == nullptr) {
        return device;
    }
    const forms::DeviceScale scale(factorOf(*screen));
    // Margins are lengths, so the screen's origin plays no part.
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
    // The loop below copies whole 32-bit pixels, so other formats are converted first.
    // Premultiplied pixels can stay as they are, since no colours are mixed.
    const QImage source = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ||
                                  picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.width() * s, source.height() * s, source.format());
    // QImage is null when its buffer could not be allocated; there would be no rows to write to.
    if (out.isNull()) {
        return {};
    }
    for (int y = 0; y < out.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y / s));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The integer divisions repeat each source pixel s times both ways: at s = 2, columns
            // 0 and 1 read pixel 0, columns 2 and 3 pixel 1.
            to[x] = from[x / s];
        }
    }
    return out;
}

}  // namespace wiblet::qt
