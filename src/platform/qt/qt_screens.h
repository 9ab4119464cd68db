// Where the system's grid lies on the screens for the Qt backend: the device scale it draws at, and
// device pixels (the X server's root coordinates) in Qt's own coordinates and back. Private to the
// Qt backend.
//
// Qt scales by each screen's device pixel ratio, which main() makes a whole number and the same on
// every screen, so that the backend draws at that ratio: one Qt pixel on a screen is one grid pixel.
// NOTE: Qt keeps each screen's top-left corner where it is in device pixels and scales only the
// distances from it: at ratio 2, a screen that starts at device column 3840 starts at Qt's column
// 3840 too, 960 Qt pixels wide. So Qt's coordinates of a place depend on the screen Qt takes it to
// be on: the one that holds its centre (for a window: the window's screen, set before it is placed).
#pragma once

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>

#include "forms/device_scale.h"
#include "forms/region.h"

class QScreen;

namespace wiblet::qt {

// Before Qt starts, on the X display it is to open (nullptr: $DISPLAY): holds the whole-number
// scale that Qt is about to take (QT_SCALE_FACTOR times the DPI's: QT_FONT_DPI, else the Xft.dpi
// resource, else 96) to one at which the figure fits the X screen (forms::DeviceScale::
// fittingMonitorHeight of its height); where that is smaller, QT_SCALE_FACTOR and QT_FONT_DPI are
// set to give it. Nothing changes when the display cannot be opened.
void holdScaleToTheScreen(const char* display);

// The device scale of the primary screen's device pixel ratio; 1 without a screen.
forms::DeviceScale screensDeviceScale();

// The screen that holds the centre of a place in device pixels, else the nearest one; nullptr
// without a screen.
QScreen* screenOfDevicePlace(const forms::Rect& device);

// A place in device pixels in Qt's coordinates of that screen (nullptr: device pixels as they are),
// and back.
QRect logicalOf(const forms::Rect& device, const QScreen* screen);
forms::Rect deviceOf(const QRect& logical, const QScreen* screen);

// A point in Qt's global coordinates (of the screen that holds it, else of the primary) in device
// pixels.
QPoint devicePointOf(QPointF logical);

// Margins in device pixels (a window manager's frame) in Qt's pixels of the screen.
QMargins logicalOf(const QMargins& device, const QScreen* screen);

// A screen's whole bounds and its available part (its work area) in device pixels.
forms::Rect deviceBoundsOf(const QScreen& screen);
forms::Rect deviceWorkAreaOf(const QScreen& screen);

// The picture enlarged pixel for pixel (no smoothing): each pixel a square of s x s; the picture
// itself at scale 1.
QImage enlarged(const QImage& picture, forms::DeviceScale scale);

}  // namespace wiblet::qt
