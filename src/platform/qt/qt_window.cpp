// Windows of the Qt backend: creation, placement, painting, outlines, showing and raising.
//
// Outlines go to the X server as SHAPE rectangles on Qt's own connection instead of through
// QWidget::setMask, because:
// - the overlay is re-cut every 50 ms with about 150 squares; the region already is in y-x
//   banded order, so it is sent as it is (YXBanded: the server takes it without sorting), once
//   for the bounding and once for the input shape, and not at all when it did not change;
// - setMask has no empty outline (an empty QRegion removes the mask and shows the whole window);
// - Qt's setMask sets only the bounding shape, unsorted.
// Qt is never given a mask for these windows, so its own idea of them (none) never overrides
// the shape. Without X (another Qt platform forced) setMask is the fallback.
#include "qt_window.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "qt_desktop.h"
#include "qt_x11.h"

namespace platform_qt {

namespace {

Qt::WindowFlags flagsFor(forms::Activation activation)
{
    // NOTE: the stays-on-top hint is set here, once: changing the flags of a created widget makes
    // Qt re-create its native window, which unmaps it and loses its shape.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (activation == forms::Activation::Never) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    return flags;
}

}  // namespace

FormWindow::FormWindow(const forms::WindowSpec& wanted) : QWidget(nullptr, flagsFor(wanted.activation))
{
    setWindowTitle(QString::fromUtf8(wanted.caption.data(), static_cast<qsizetype>(wanted.caption.size())));
    setAttribute(Qt::WA_QuitOnClose, false);
    // paintEvent covers every pixel it is asked for; no need for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (wanted.activation == forms::Activation::Never) {
        // NOTE: also makes Qt map the window with _NET_WM_USER_TIME 0, which tells the window
        // manager not to give it the focus.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    place(forms::Rect{});
    // NOTE: the X window is made now, unmapped, so that a shape or a state set before the first
    // show is in place when the window manager maps it: it never appears uncut.
    winId();
    setBackgroundColour(wanted.background);
}

void FormWindow::setBackgroundColour(forms::Rgb colour)
{
    const QColor wanted(colour.red, colour.green, colour.blue);
    // The overlay is given its colour once per droplet as a stream is made; only a change needs
    // the X server.
    if (wanted == background_ && painterChosen_) {
        return;
    }
    background_ = wanted;
    choosePainter();
}

void FormWindow::setPictureImage(const QImage& picture)
{
    picture_ = picture;
    choosePainter();
}

void FormWindow::choosePainter()
{
    // A window of one colour is painted by the X server from its background pixel: no buffer of
    // the window's size in the program, and no round trip for each newly uncovered square.
    const bool serverPaints = picture_.isNull() && setXBackground(*this, background_.rgb());
    setAttribute(Qt::WA_PaintOnScreen, serverPaints);
    painterChosen_ = true;
    update();
}

QPaintEngine* FormWindow::paintEngine() const
{
    return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
}

void FormWindow::place(forms::Rect rect)
{
    asked_ = rect;
    // NOTE: X has no window of size 0; such a window is 1 x 1 on the screen.
    const int width = std::max(1, rect.right - rect.left);
    const int height = std::max(1, rect.bottom - rect.top);
    // NOTE: an explicit geometry makes Qt give the window manager a user position with static
    // gravity, so that a frameless window lands exactly where asked, also when first mapped.
    setGeometry(rect.left, rect.top, width, height);
}

forms::Rect FormWindow::outerRect() const
{
    const QRect g = geometry();
    const int askedWidth = asked_.right - asked_.left;
    const int askedHeight = asked_.bottom - asked_.top;
    const int width = askedWidth < 1 ? std::max(0, askedWidth) : g.width();
    const int height = askedHeight < 1 ? std::max(0, askedHeight) : g.height();
    return forms::Rect{g.x(), g.y(), g.x() + width, g.y() + height};
}

void FormWindow::applyOutline(const forms::Region& outline)
{
    if (outline_ && *outline_ == outline) {
        return;
    }
    if (!setXShape(*this, outline.rects())) {
        QRegion mask;
        for (const forms::Rect& r : outline.rects()) {
            mask += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        // NOTE: an empty QRegion would remove the mask; a pixel outside the window cuts it all.
        setMask(mask.isEmpty() ? QRegion(-1, -1, 1, 1) : mask);
    }
    outline_ = outline;
}

void FormWindow::present()
{
    if (isVisible()) {
        return;
    }
    markSkipTaskbar(*this);
    show();
}

void FormWindow::raiseToTop()
{
    present();
    raise();
}

void FormWindow::paintEvent(QPaintEvent* event)
{
    if (testAttribute(Qt::WA_PaintOnScreen)) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(event->rect(), background_);
    if (!picture_.isNull()) {
        painter.drawImage(QPoint(0, 0), picture_);
    }
}

// --- the Desktop's window methods -------------------------------------------------------------

FormWindow* QtDesktop::find(forms::WindowId window)
{
    const auto it = windows_.find(window);
    return it != windows_.end() ? it->second.get() : nullptr;
}

forms::WindowId QtDesktop::createWindow(const forms::WindowSpec& wanted)
{
    do {
        ++lastWindowId_;
    } while (lastWindowId_ == 0 || windows_.contains(lastWindowId_));
    windows_.emplace(lastWindowId_, std::make_unique<FormWindow>(wanted));
    return lastWindowId_;
}

void QtDesktop::destroyWindow(forms::WindowId window)
{
    // Out of the map first: whatever the destruction sets off finds the id gone.
    auto node = windows_.extract(window);
    if (!node.empty()) {
        node.mapped().reset();
    }
}

forms::Rect QtDesktop::windowRect(forms::WindowId window)
{
    FormWindow* w = find(window);
    return w != nullptr ? w->outerRect() : forms::Rect{};
}

void QtDesktop::moveWindow(forms::WindowId window, forms::Rect rect)
{
    if (FormWindow* w = find(window)) {
        w->place(rect);
    }
}

void QtDesktop::setBackground(forms::WindowId window, forms::Rgb colour)
{
    if (FormWindow* w = find(window)) {
        w->setBackgroundColour(colour);
    }
}

void QtDesktop::setPicture(forms::WindowId window, forms::PictureId id)
{
    if (FormWindow* w = find(window)) {
        w->setPictureImage(picture(id));
    }
}

bool QtDesktop::setOutline(forms::WindowId window, const forms::Region& outline)
{
    FormWindow* w = find(window);
    if (w == nullptr) {
        return false;
    }
    w->applyOutline(outline);
    return true;
}

void QtDesktop::showWindow(forms::WindowId window)
{
    if (FormWindow* w = find(window)) {
        w->present();
    }
}

void QtDesktop::hideWindow(forms::WindowId window)
{
    if (FormWindow* w = find(window)) {
        w->hide();
    }
}

bool QtDesktop::isVisible(forms::WindowId window)
{
    FormWindow* w = find(window);
    return w != nullptr && w->isVisible();
}

bool QtDesktop::raiseTopMost(forms::WindowId window)
{
    FormWindow* w = find(window);
    if (w == nullptr) {
        return false;
    }
    w->raiseToTop();
    return true;
}

}  // namespace platform_qt
