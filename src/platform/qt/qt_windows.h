// One window of the system on X11: a frameless top-level QWindow that the X server paints by
// itself (its background colour and its picture), cut to an outline, that hands its mouse events
// and close requests to the relay. Private to the Qt backend.
//
// The system's places and outlines are in grid pixels; the window shows each as s x s device
// pixels (s the backend's device scale), its picture enlarged pixel for pixel.
//
// A window that may be activated is a dock that the window manager keeps above normal windows (a
// floating utility window, kept above, under a window manager that makes docks panels); a
// window that never is (the overlay) is override-redirect: the window manager never sees it, so
// it costs the window manager nothing, can never be given the focus, and stands above every
// window the window manager stacks once it is raised. Such a window is shown in the form that
// suits the screen's compositor (qt_overlay.h): under one, by a window only as large as what it
// shows, or by another window of the backend's own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QWindow>

#include "forms/desktop.h"
#include "forms/device_scale.h"
#include "qt_overlay.h"
#include "qt_x11.h"

namespace wiblet::qt {

class CompositorWatch;
class InputRelay;
class OverlayForms;

class FormWindow final : public QWindow {
public:
    // `compositor` is needed by a window that never activates (it tells its form).
    FormWindow(forms::WindowId id, const forms::WindowSpec& wanted, InputRelay& relay,
               const CompositorWatch* compositor, forms::DeviceScale scale);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    FormWindow(FormWindow&&) = delete;
    FormWindow& operator=(FormWindow&&) = delete;

    [[nodiscard]] const std::string& caption() const { return caption_; }
    [[nodiscard]] bool takesActivation() const { return activation_ == forms::Activation::Normal; }
    // True once the system has destroyed the window (see retire).
    [[nodiscard]] bool isRetired() const { return id_ == 0; }
    [[nodiscard]] XWindow xWindow() const { return xWindow_; }
    [[nodiscard]] forms::DeviceScale scale() const { return scale_; }

    void setBackgroundColour(forms::Rgb colour);
    void setPictureImage(const QImage& picture);
    // Outer rectangle in grid pixels; frameless, so the window's geometry is its frame.
    void place(forms::Rect rect);
    // The place as the system knows it (grid pixels): where it asked, until the X server says
    // where the window stands (where the window manager put it), then that; the size the system's.
    [[nodiscard]] forms::Rect outerRect() const;
    // Whether the X server has answered the last place asked for: it said where the window stands
    // since, and that is the place asked for, or it has said nothing new for `quiet` since.
    [[nodiscard]] bool placeSettled(std::chrono::milliseconds quiet) const;
    // The X server's time of the user's last press, move or entry on the window; 0 before any.
    [[nodiscard]] unsigned long userTime() const;
    // The outline in window pixels of the grid.
    bool applyOutline(const forms::Region& outline);
    // Shows a hidden window (without activation when the window never activates).
    void present();
    void raiseToTop();
    // Hides it, whatever form it is shown in.
    void conceal();
    // Shown, as the system sees it (whatever form it is shown in).
    [[nodiscard]] bool isShown() const;
    // A compositing manager came or went.
    void compositorChanged();

    // This X window's own place (device pixels), apart from what the system asked: a window of
    // the sized forms is smaller than the system's.
    void placeNative(forms::Rect rect);

    // Ends the window for the system: hidden at once, no event of it reaches the system any more,
    // and deleted now, or once the last of its event handlers has returned when the system
    // destroys it from inside one.
    static void retire(std::unique_ptr<FormWindow> window);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Counts the window's event handlers that are running, and deletes a retired window once the
    // last of them returns.
    class HandlerScope {
    public:
        explicit HandlerScope(FormWindow& window);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;
        HandlerScope(HandlerScope&&) = delete;
        HandlerScope& operator=(HandlerScope&&) = delete;

    private:
        FormWindow& window_;
    };

    // Hands the background and the picture, at the window's size, to the X server.
    void repaint();
    // Hands a close request to the system: one of Qt's, or one that came to a window of another form.
    void forwardCloseRequest();
    // The size of the X window in device pixels.
    [[nodiscard]] QSize pixelSize() const;
    // The X server has said where the window stands (device pixels).
    void serverPlaced(forms::Rect device, ConfigureWatch::Change change);

    forms::WindowId id_;  // 0 once retired
    InputRelay& relay_;
    forms::DeviceScale scale_;
    std::string caption_;
    forms::Activation activation_;
    XWindow xWindow_ = 0;
    std::unique_ptr<ServerPainting> painting_;
    forms::Rgb background_;
    QImage picture_;       // enlarged to the device scale
    forms::Rect asked_{};  // as last placed, grid pixels
    // Where the window stands, device pixels of the root: as last asked for, or as the X server
    // has said since (asked for in every frame, so kept here).
    forms::Rect standing_{};
    forms::Rect askedDevice_{};  // the last place asked of the X server
    bool reportedSinceAsked_ = false;
    std::chrono::steady_clock::time_point lastReport_{};
    // Set by a show: the window manager's place on the map is checked against the one asked.
    bool checkMappedPlace_ = false;
    std::unique_ptr<ConfigureWatch> configureWatch_;
    int handlersRunning_ = 0;
    std::vector<forms::Rect> deviceOutline_;  // kept between frames
    std::unique_ptr<OverlayForms> overlay_;   // for a window that never activates
};

}  // namespace wiblet::qt
