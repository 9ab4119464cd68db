// Windows of the Qt backend: creation, placement, painting, outlines, showing and raising, their
// mouse events and close requests, the move loop of a drag, activation by caption, and the
// questions about any window of the desktop.
//
// Outlines go to the X server as SHAPE rectangles on Qt's own connection instead of through
// QWidget::setMask, because:
// - the overlay is re-cut every 50 ms with about 150 squares; the region already is in y-x
//   banded order, so it is sent as it is (YXBanded: the server takes it without sorting), once
//   for the bounding and once for the input shape (so that clicks on cut-away pixels reach what
//   lies beneath);
// - setMask has no empty outline (an empty QRegion removes the mask and shows the whole window);
// - Qt's setMask sets only the bounding shape, unsorted.
// Qt is never given a mask for these windows, so its own idea of them (none) never overrides
// the shape. Without X (another Qt platform forced) setMask is the fallback.
#include "qt_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include "qt_desktop.h"
#include "qt_events.h"
#include "qt_x11.h"

namespace wiblet::qt {

namespace {

Qt::WindowFlags flagsFor(forms::Activation activation)
{
    // NOTE: the flags are set here, once: changing the flags of a created widget makes Qt
    // re-create its native window, which unmaps it and loses its shape and its window type.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (activation == forms::Activation::Never) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    return flags;
}

// How often the move loop makes sure the left button is still down: the release normally comes
// as an event, but not when another program has taken the pointer away in the meantime.
constexpr std::chrono::milliseconds kButtonCheck{50};

// The move loop of a drag: the window follows the pointer by the offset from where it was when
// the loop began, until the left button is let go. Timers and everything else keep being served.
// NOTE: X grabs the pointer for the window a button was pressed on until the last button is up
// (the implicit grab), so the pointer's moves and the release come to the program wherever the
// pointer goes; no grab of the loop's own is needed.
class MoveLoop final : public QObject {
public:
    MoveLoop(FormWindow& window, QPoint pointer)
        : window_(&window), startPointer_(pointer), startPlace_(window.outerRect())
    {
    }

    void run()
    {
        QTimer check;
        check.setInterval(kButtonCheck);
        QObject::connect(&check, &QTimer::timeout, this, [this] { checkButton(); });
        check.start();
        qApp->installEventFilter(this);
        loop_.exec();
        qApp->removeEventFilter(this);
    }

    void quit() { loop_.exit(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The mouse is the loop's: no press, move or release reaches the system while it runs.
        // Qt's window objects pass the events on to the widgets, which is where they are taken.
        const bool isMouse = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ||
                             type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (!isMouse || !watched->isWidgetType()) {
            return false;
        }
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            follow(mouse->globalPosition().toPoint());
        }
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            loop_.exit();
        }
        return true;
    }

private:
    void follow(QPoint pointer)
    {
        if (window_.isNull() || window_->isRetired()) {
            return;
        }
        const QPoint offset = pointer - startPointer_;
        const forms::Rect now = window_->outerRect();
        const forms::Rect wanted{startPlace_.left + offset.x(), startPlace_.top + offset.y(),
                                 startPlace_.right + offset.x(), startPlace_.bottom + offset.y()};
        if (wanted != now) {
            window_->place(wanted);
        }
    }

    void checkButton()
    {
        if (window_.isNull() || window_->isRetired()) {
            loop_.exit();
            return;
        }
        if (const std::optional<PointerState> pointer = queryPointer()) {
            if (!pointer->leftButtonDown) {
                follow(pointer->position);
                loop_.exit();
            }
        } else if (!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
            loop_.exit();
        }
    }

    QPointer<FormWindow> window_;
    QPoint startPointer_;
    forms::Rect startPlace_;
    QEventLoop loop_;
};

}  // namespace

// --- FormWindow -------------------------------------------------------------------------------

FormWindow::HandlerScope::HandlerScope(FormWindow& window) : window_(window)
{
    ++window_.handlersRunning_;
}

FormWindow::HandlerScope::~HandlerScope()
{
    // NOTE: deleteLater, not delete: Qt's own dispatch of the event still holds the widget when
    // the handler returns; the deletion waits for the loop that dispatched it.
    if (--window_.handlersRunning_ == 0 && window_.isRetired()) {
        window_.deleteLater();
    }
}

FormWindow::FormWindow(forms::WindowId id, const forms::WindowSpec& spec, InputRelay& relay)
    : QWidget(nullptr, flagsFor(spec.activation)), id_(id), relay_(relay), caption_(spec.caption),
      activation_(spec.activation)
{
    setWindowTitle(QString::fromUtf8(spec.caption.data(), static_cast<qsizetype>(spec.caption.size())));
    setAttribute(Qt::WA_QuitOnClose, false);
    // paintEvent covers every pixel it is asked for; no need for Qt to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves without a button held down are the system's too.
    setMouseTracking(true);
    if (spec.activation == forms::Activation::Never) {
        // NOTE: also makes Qt map the window with _NET_WM_USER_TIME 0, which tells the window
        // manager not to give it the focus.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    place(forms::Rect{});
    // NOTE: the X window is made now, unmapped, so that a shape, a type or a state set before
    // the first show is in place when the window manager maps it: it never appears uncut, and
    // the window manager takes it as a dock from the start.
    winId();
    markAsDock(*this);
    setBackgroundColour(spec.background);
}

void FormWindow::retire(std::unique_ptr<FormWindow> window)
{
    if (!window) {
        return;
    }
    window->id_ = 0;
    window->hide();
    if (window->handlersRunning_ > 0) {
        // The last HandlerScope to end deletes it.
        static_cast<void>(window.release());
    }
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
    if (setXShape(*this, outline.rects())) {
        return;
    }
    QRegion mask;
    for (const forms::Rect& r : outline.rects()) {
        mask += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // NOTE: an empty QRegion would remove the mask; a pixel outside the window cuts it all.
    setMask(mask.isEmpty() ? QRegion(-1, -1, 1, 1) : mask);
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

void FormWindow::mousePressEvent(QMouseEvent* event)
{
    const HandlerScope scope(*this);
    if (!isRetired()) {
        relay_.mousePress(id_, *event);
    }
}

void FormWindow::mouseMoveEvent(QMouseEvent* event)
{
    const HandlerScope scope(*this);
    if (!isRetired()) {
        relay_.mouseMove(id_, *event);
    }
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // The system decides what a close request does; the window itself stays until it is
    // destroyed.
    event->ignore();
    const HandlerScope scope(*this);
    if (!isRetired()) {
        relay_.closeRequested(id_);
    }
}

// --- the Desktop's window methods -------------------------------------------------------------

FormWindow* QtDesktop::find(forms::WindowId window)
{
    std::unique_ptr<FormWindow>* w = windows_.find(window);
    return w != nullptr ? w->get() : nullptr;
}

forms::WindowId QtDesktop::createWindow(const forms::WindowSpec& request)
{
    // The id is known only once the table has handed it out; the window is made right after.
    const forms::WindowId id = windows_.insert(nullptr);
    *windows_.find(id) = std::make_unique<FormWindow>(id, request, relay_);
    return id;
}

void QtDesktop::destroyWindow(forms::WindowId window)
{
    if (std::optional<std::unique_ptr<FormWindow>> w = windows_.take(window)) {
        FormWindow::retire(std::move(*w));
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

// --- mouse and the window manager -------------------------------------------------------------

void QtDesktop::dragWindow(forms::WindowId window)
{
    FormWindow* w = find(window);
    if (w == nullptr || dragging_ || relay_.failed()) {
        return;
    }
    std::optional<QPoint> start;
    if (const std::optional<PointerState> pointer = queryPointer()) {
        if (pointer->leftButtonDown) {
            start = pointer->position;
        }
    } else if (QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        start = QCursor::pos();
    }
    // Without the left button down there is nothing to drag: a press and release that came and
    // went leave the window where it is.
    if (!start) {
        return;
    }
    MoveLoop loop(*w, *start);
    dragging_ = true;
    {
        const InputRelay::QuitOnFailure quit(relay_, [&loop] { loop.quit(); });
        loop.run();
    }
    dragging_ = false;
    relay_.rethrowPending();
}

void QtDesktop::activateWindowCaptioned(std::string_view caption)
{
    // The first made of the system's windows of that caption that can be active: the overlay
    // never is, so the figure is the one.
    FormWindow* target = nullptr;
    forms::WindowId first = std::numeric_limits<forms::WindowId>::max();
    for (const auto& [id, w] : windows_) {
        if (w && id < first && w->caption() == caption && w->takesActivation() && w->isVisible()) {
            first = id;
            target = w.get();
        }
    }
    if (target != nullptr && !requestActivation(static_cast<std::uint32_t>(target->winId()))) {
        target->activateWindow();
    }
}

forms::NativeWindow QtDesktop::foregroundWindow()
{
    return activeWindow();
}

std::string QtDesktop::windowCaption(forms::NativeWindow window, std::size_t maxBytes)
{
    if (window == 0 || window > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    return windowName(static_cast<std::uint32_t>(window), maxBytes);
}

std::optional<forms::Rect> QtDesktop::nativeWindowRect(forms::NativeWindow window)
{
    if (window == 0 || window > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return outerRect(static_cast<std::uint32_t>(window));
}

}  // namespace wiblet::qt
