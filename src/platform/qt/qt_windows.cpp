// Windows of the Qt backend: creation, placement, painting, outlines, showing and raising, their
// mouse events and close requests, the move loop of a drag, activation by caption, and the
// questions about any window of the desktop.
//
// The system's windows are plain QWindows, not widgets: the X server paints them by itself (a
// background pixel, or a background pixmap that holds the picture), so the program keeps no
// buffer of them, paints nothing and never hears of their exposures; a full-screen overlay costs
// the program nothing but its outline.
//
// Outlines go to the X server as SHAPE rectangles on Qt's own connection instead of through
// QWindow::setMask, because:
// - the overlay is re-cut every 50 ms with about 150 squares; the region already is in y-x
//   banded order, so it is sent as it is (YXBanded: the server takes it without sorting);
// - setMask has no empty outline (an empty QRegion removes the mask and shows the whole window).
// Qt is never given a mask for these windows, so its own idea of them (none) never overrides
// the shape.
#include "qt_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "platform/x11/overlay_geometry.h"
#include "qt_compositor.h"
#include "qt_desktop.h"
#include "qt_events.h"
#include "qt_screens.h"

namespace wiblet::qt {

namespace {

Qt::WindowFlags flagsFor(forms::Activation activation, bool tiling)
{
    // NOTE: the flags are set here, once: changing the flags of a created window makes Qt
    // re-create its native window, which unmaps it and loses its shape and its window type.
    if (activation == forms::Activation::Never) {
        // NOTE: override-redirect. WindowDoesNotAcceptFocus keeps the input hint of the window
        // false, and keeps Qt itself from ever focusing it: Qt gives an override-redirect window
        // that it is asked to activate the input focus directly.
        return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    }
    if (tiling) {
        // NOTE: a tiling window manager keeps even its floating windows below the one focused
        // last, and takes a dock for a panel; a window it never sees stands where it is put and,
        // raised, above every window it stacks. Qt would hand such a window the input focus
        // itself when asked to activate it: never.
        return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    }
    // NOTE: a plain window, not Qt::Tool: Qt makes a tool window without a parent transient for
    // its own unmapped client leader, which window managers take for a faulty WM_TRANSIENT_FOR.
    // Kept above by its state (markSkipTaskbarAndAbove), not by WindowStaysOnTopHint, which adds
    // a state that only KDE knows.
    return Qt::Window | Qt::FramelessWindowHint;
}

// How long the end of a drag waits for the X server to say where the window manager let the
// window stand, at most; and how long a place it said stands before it is taken as its answer.
constexpr std::chrono::milliseconds kLongestSettle{400};
constexpr std::chrono::milliseconds kSettledQuiet{100};

// How often the move loop makes sure the left button is still down: the release normally comes
// as an event, but not when another program has taken the pointer away in the meantime.
constexpr std::chrono::milliseconds kButtonCheck{50};

// The move loop of a drag: the window follows the pointer by the offset from where it was when
// the loop began, until the left button is let go. Timers and everything else keep being served.
// NOTE: X grabs the pointer for the window a button was pressed on until the last button is up
// (the implicit grab), so the pointer's moves and the release come to the program wherever the
// pointer goes; no grab of the loop's own is needed.
// The pointer is followed in device pixels and the window moved by whole grid pixels, the nearest.
class MoveLoop final : public QObject {
public:
    MoveLoop(FormWindow& window, QPoint devicePointer)
        : window_(&window), scale_(window.scale()), startPointer_(devicePointer), startPlace_(window.outerRect())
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
        check.stop();
        if (!quitting_) {
            settle();
        }
        qApp->removeEventFilter(this);
    }

    void quit()
    {
        quitting_ = true;
        loop_.exit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The mouse is the loop's: no press, move or release reaches the system while it runs.
        // Qt hands mouse events to window objects first (a widget's window passes them on to its
        // widgets), which is where they are taken.
        const bool isMouse = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ||
                             type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (!watched->isWindowType() || !(isMouse || type == QEvent::Enter)) {
            return false;
        }
        if (type == QEvent::Enter) {
            return true;  // a window's entry stands for a move (FormWindow::event)
        }
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (!settling_ && (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
            follow(scale_.isOne() ? mouse->globalPosition().toPoint() : devicePointOf(mouse->globalPosition()));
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
        // The device place the pointer has taken the window to, on the nearest grid line: the
        // engine's one rule for an edge (halves to even), as for every place the platform reports.
        const QPoint deviceOffset = pointer - startPointer_;
        const int left = scale_.edgeToGrid(scale_.toDevice(startPlace_.left) + deviceOffset.x());
        const int top = scale_.edgeToGrid(scale_.toDevice(startPlace_.top) + deviceOffset.y());
        const forms::Rect now = window_->outerRect();
        const forms::Rect wanted{left, top, left + (startPlace_.right - startPlace_.left),
                                 top + (startPlace_.bottom - startPlace_.top)};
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
        const std::optional<PointerState> pointer = queryPointer();
        if (!pointer || !pointer->leftButtonDown) {
            if (pointer) {
                follow(pointer->position);
            }
            loop_.exit();
        }
    }

    // Once the button is up: the window manager moves a window in its own time, and may refuse a
    // place or give another; the drag ends where the X server says the window stands. The mouse
    // stays the loop's meanwhile.
    void settle()
    {
        settling_ = true;
        QEventLoop wait;
        QTimer poll;
        poll.setInterval(std::chrono::milliseconds(10));
        const auto deadline = std::chrono::steady_clock::now() + kLongestSettle;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (window_.isNull() || window_->isRetired() || window_->placeSettled(kSettledQuiet) ||
                std::chrono::steady_clock::now() >= deadline) {
                wait.exit();
            }
        });
        if (!window_.isNull() && !window_->isRetired() && !window_->placeSettled(kSettledQuiet)) {
            poll.start();
            wait.exec();
        }
    }

    QPointer<FormWindow> window_;
    forms::DeviceScale scale_;
    QPoint startPointer_;     // device pixels
    forms::Rect startPlace_;  // grid pixels
    QEventLoop loop_;
    bool settling_ = false;
    bool quitting_ = false;
};

}  // namespace

// --- FormWindow -------------------------------------------------------------------------------

FormWindow::HandlerScope::HandlerScope(FormWindow& window) : window_(window)
{
    ++window_.handlersRunning_;
}

FormWindow::HandlerScope::~HandlerScope()
{
    // NOTE: deleteLater, not delete: Qt's own dispatch of the event still holds the window when
    // the handler returns; the deletion waits for the loop that dispatched it.
    if (--window_.handlersRunning_ == 0 && window_.isRetired()) {
        window_.deleteLater();
    }
}

FormWindow::FormWindow(forms::WindowId id, const forms::WindowSpec& wanted, InputRelay& relay,
                       const CompositorWatch* compositor, forms::DeviceScale scale)
    : id_(id), relay_(relay), scale_(scale), caption_(wanted.caption), activation_(wanted.activation),
      background_(wanted.background)
{
    setFlags(flagsFor(wanted.activation, wanted.activation == forms::Activation::Normal && windowManagerTiles()));
    setTitle(QString::fromUtf8(wanted.caption.data(), static_cast<qsizetype>(wanted.caption.size())));
    place(forms::Rect{});
    // NOTE: the X window is made now, unmapped, so that a shape, a type, a state or the contents
    // set before the first show are in place when it is mapped: it never appears uncut or
    // unpainted, and the window manager takes it as a dock from the start.
    create();
    xWindow_ = static_cast<XWindow>(winId());
    if (takesActivation()) {
        // NOTE: a dock's place is taken as asked by stacking window managers.
        if (flags().testFlag(Qt::X11BypassWindowManagerHint)) {
            markAsUtility(xWindow_);
        } else {
            markAsDock(xWindow_);
        }
        markFrameDrawnByWindow(xWindow_);
        configureWatch_ = std::make_unique<ConfigureWatch>(
            xWindow_, [this](forms::Rect device, ConfigureWatch::Change change) { serverPlaced(device, change); });
    } else {
        // The overlay's type stays that of a utility window (compositors choose their effects by it).
        markAsUtility(xWindow_);
    }
    painting_ = std::make_unique<ServerPainting>(xWindow_);
    repaint();
    if (!takesActivation() && compositor != nullptr) {
        ShapedWindow shaped{
            .id = xWindow_,
            .caption = caption_,
            .place = [this](forms::Rect r) { placeNative(r); },
            .show = [this] { show(); },
            .hide = [this] { hide(); },
            .raise = [this] { raise(); },
        };
        overlay_ = std::make_unique<OverlayForms>(
            std::move(shaped), *compositor, [this] { forwardCloseRequest(); }, scale_.toDevice(x11::kOverlayBoxSlack));
        overlay_->setColour(background_);
        overlay_->place(scale_.toDevice(asked_));
    }
}

FormWindow::~FormWindow() = default;

void FormWindow::retire(std::unique_ptr<FormWindow> window)
{
    if (!window) {
        return;
    }
    window->id_ = 0;
    window->conceal();
    if (window->handlersRunning_ > 0) {
        // The last HandlerScope to end deletes it.
        static_cast<void>(window.release());
    }
}

void FormWindow::setBackgroundColour(forms::Rgb colour)
{
    // The overlay is given its colour once per droplet as a stream is made; only a change needs
    // the X server.
    if (colour == background_) {
        return;
    }
    background_ = colour;
    repaint();
    if (overlay_) {
        overlay_->setColour(colour);
    }
}

void FormWindow::setPictureImage(const QImage& picture)
{
    picture_ = enlarged(picture, scale_);
    repaint();
}

void FormWindow::repaint()
{
    const unsigned int rgb = static_cast<unsigned int>(background_.red) << 16U |
                             static_cast<unsigned int>(background_.green) << 8U | background_.blue;
    painting_->paint(rgb, picture_, pixelSize());
}

QSize FormWindow::pixelSize() const
{
    // NOTE: X has no window of size 0; such a window is one grid pixel on the screen.
    return QSize(scale_.toDevice(std::max(1, asked_.right - asked_.left)),
                 scale_.toDevice(std::max(1, asked_.bottom - asked_.top)));
}

void FormWindow::place(forms::Rect rect)
{
    if (overlay_) {
        asked_ = rect;
        overlay_->place(scale_.toDevice(rect));
        return;
    }
    const QSize before = pixelSize();
    asked_ = rect;
    const QSize size = pixelSize();
    const std::int32_t left = scale_.toDevice(rect.left);
    const std::int32_t top = scale_.toDevice(rect.top);
    placeNative(forms::Rect{left, top, left + size.width(), top + size.height()});
    // A picture's background pixmap is made for the window's size.
    if (size != before && !picture_.isNull() && painting_) {
        repaint();
    }
}

void FormWindow::placeNative(forms::Rect rect)
{
    rect.right = std::max(rect.right, rect.left + scale_.factor());
    rect.bottom = std::max(rect.bottom, rect.top + scale_.factor());
    // Qt's coordinates of the place are those of the screen it is on (qt_screens.h); where one Qt
    // pixel is one device pixel, they are the same on every screen.
    QScreen* on = nullptr;
    if (!scale_.isOne()) {
        on = screenOfDevicePlace(rect);
        if (on != nullptr && on != screen()) {
            setScreen(on);
        }
    }
    // NOTE: an explicit geometry makes Qt give the window manager a user position with static
    // gravity, so that a frameless window lands exactly where asked, also when first mapped.
    const QRect logical = logicalOf(rect, on);
    bool asked = true;
    if (logical != geometry()) {
        setGeometry(logical);
    } else if (rect != standing_ && configureWatch_) {
        // NOTE: Qt takes a window to stand where it last asked until it hears otherwise, and does
        // not always hear a window manager's own place: it would drop the request.
        moveXWindow(xWindow_, rect.left, rect.top);
    } else {
        asked = false;  // it stands there: the X server hears of nothing, and says nothing new
    }
    askedDevice_ = rect;
    standing_ = rect;
    if (asked) {
        reportedSinceAsked_ = false;
    }
}

void FormWindow::serverPlaced(forms::Rect device, ConfigureWatch::Change change)
{
    standing_ = device;
    reportedSinceAsked_ = true;
    lastReport_ = std::chrono::steady_clock::now();
    if (change == ConfigureWatch::Change::Mapped && checkMappedPlace_) {
        checkMappedPlace_ = false;
        // NOTE: some window managers map a window at another place than the one it asked for
        // (i3 puts a floating one below the title bar it then does not draw); asked once more,
        // they take it. What they give then is where the window stands.
        if (device.left != askedDevice_.left || device.top != askedDevice_.top) {
            const forms::Rect again = askedDevice_;
            placeNative(again);
        }
    }
}

unsigned long FormWindow::userTime() const
{
    return configureWatch_ ? configureWatch_->lastUserTime() : 0;
}

bool FormWindow::placeSettled(std::chrono::milliseconds quiet) const
{
    if (overlay_ || !configureWatch_) {
        return true;
    }
    if (!reportedSinceAsked_) {
        return false;
    }
    return (standing_.left == askedDevice_.left && standing_.top == askedDevice_.top) ||
           std::chrono::steady_clock::now() - lastReport_ >= quiet;
}

forms::Rect FormWindow::outerRect() const
{
    if (overlay_) {
        // No window manager moves it, and its X window may be of another size than the system's.
        return forms::Rect{asked_.left, asked_.top, asked_.left + std::max(0, asked_.right - asked_.left),
                           asked_.top + std::max(0, asked_.bottom - asked_.top)};
    }
    // NOTE: the size stays the system's: a window manager that makes the window larger (i3 keeps
    // its floating windows at least 75 x 50) shows nothing more of it, cut to its outline.
    const int left = scale_.edgeToGrid(standing_.left);
    const int top = scale_.edgeToGrid(standing_.top);
    const int width = std::max(0, asked_.right - asked_.left);
    const int height = std::max(0, asked_.bottom - asked_.top);
    return forms::Rect{left, top, left + width, top + height};
}

bool FormWindow::applyOutline(const forms::Region& outline)
{
    std::span<const forms::Rect> device = outline.rects();
    if (!scale_.isOne()) {
        scale_.toDevice(outline.rects(), deviceOutline_);
        device = deviceOutline_;
    }
    if (overlay_) {
        return overlay_->setOutline(device);
    }
    return setXShape(xWindow_, device);
}

void FormWindow::present()
{
    if (overlay_) {
        overlay_->show();
        return;
    }
    if (isVisible()) {
        return;
    }
    if (takesActivation()) {
        markSkipTaskbarAndAbove(xWindow_);
        checkMappedPlace_ = true;
    }
    show();
}

void FormWindow::raiseToTop()
{
    present();
    if (overlay_) {
        overlay_->raise();
        return;
    }
    raise();
}

void FormWindow::conceal()
{
    if (overlay_) {
        overlay_->hide();
        return;
    }
    hide();
}

bool FormWindow::isShown() const
{
    return overlay_ ? overlay_->isShown() : isVisible();
}

void FormWindow::compositorChanged()
{
    if (overlay_ && !isRetired()) {
        overlay_->compositorChanged();
    }
}

void FormWindow::mousePressEvent(QMouseEvent* event)
{
    // NOTE: the second press of a double click comes as a press too, before Qt's double-click
    // event (which a window ignores), so every press reaches the system once.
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

bool FormWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        // NOTE: Qt drops a move to the place of the last move it saw, so a pointer that comes back
        // onto the window at the pixel where it left it brings no move at all; its entry is that move.
        const auto* enter = static_cast<const QEnterEvent*>(event);
        const QMouseEvent move(QEvent::MouseMove, enter->position(), enter->globalPosition(), Qt::NoButton,
                               QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
        const HandlerScope scope(*this);
        if (!isRetired()) {
            relay_.mouseMove(id_, move);
        }
    }
    return QWindow::event(event);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // The system decides what a close request does; the window itself stays until it is
    // destroyed.
    event->ignore();
    forwardCloseRequest();
}

void FormWindow::forwardCloseRequest()
{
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
    if (request.activation == forms::Activation::Never && !compositor_) {
        compositor_ = std::make_unique<CompositorWatch>([this] {
            for (const auto& [id, w] : windows_) {
                if (w) {
                    w->compositorChanged();
                }
            }
        });
    }
    const forms::WindowId id = windows_.insert(nullptr);
    *windows_.find(id) = std::make_unique<FormWindow>(id, request, relay_, compositor_.get(), scale_);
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
    return w != nullptr && w->applyOutline(outline);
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
        w->conceal();
    }
}

bool QtDesktop::isVisible(forms::WindowId window)
{
    FormWindow* w = find(window);
    return w != nullptr && w->isShown();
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
    // Without the left button down there is nothing to drag: a press and release that came and
    // went leave the window where it is.
    const std::optional<PointerState> pointer = queryPointer();
    if (!pointer || !pointer->leftButtonDown) {
        return;
    }
    MoveLoop loop(*w, pointer->position);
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
        if (w && id < first && w->caption() == caption && w->takesActivation() && w->isShown()) {
            first = id;
            target = w.get();
        }
    }
    if (target != nullptr) {
        requestActivation(target->xWindow(), target->userTime());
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
    const std::optional<forms::Rect> device = outerRect(static_cast<std::uint32_t>(window));
    return device ? std::optional<forms::Rect>(scale_.toGrid(*device)) : std::nullopt;
}

}  // namespace wiblet::qt
