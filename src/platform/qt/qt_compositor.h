// Whether a compositor shows the screen, and news when a compositing manager comes or goes.
// Private to the Qt backend.
//
// On an X server a compositing manager announces itself by owning the selection
// _NET_WM_CM_S<screen>; the watch asks for its owner once and then hears of every change from the
// server (XFixes selection events), so a frame never has to ask. On Xwayland a Wayland compositor
// shows every X window whoever owns the selection, so there the screen is always composited.
//
// A manager redirects the screen's windows (has the server draw them into pixmaps of its own, which
// it then draws onto the screen) a moment after it takes the selection. Whether it has is told by a
// window of the watch's own: an override-redirect window of one pixel outside the screen, mapped
// once it is first asked about, which nothing ever sees.
//
// Limits: without XFixes (every current server has it) the owner is read once, when the watch is
// made, and a compositing manager that comes or goes later is not seen.
#pragma once

#include <cstdint>
#include <functional>

#include <QAbstractNativeEventFilter>

#include "qt_x11.h"

namespace wiblet::qt {

// Whether the server draws the (viewable) window into a pixmap of its own for a compositor, not
// onto the screen. Waits for the server's answer.
bool isRedirected(XWindow window);

class CompositorWatch final : public QAbstractNativeEventFilter {
public:
    // onChange runs each time a compositing manager comes or goes, from Qt's event handling.
    explicit CompositorWatch(std::function<void()> onChange);
    ~CompositorWatch() override;
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;
    CompositorWatch(CompositorWatch&&) = delete;
    CompositorWatch& operator=(CompositorWatch&&) = delete;

    // A compositing manager owns the screen's selection, as the server last said.
    [[nodiscard]] bool hasCompositingManager() const { return managed_; }
    // The server is Xwayland: a Wayland compositor shows its windows.
    [[nodiscard]] bool isXwayland() const { return xwayland_; }
    // Either: what a window shows is composited before it reaches the screen.
    [[nodiscard]] bool isComposited() const { return managed_ || xwayland_; }
    // A compositing manager owns the selection and has redirected the screen's windows: a window
    // made now is drawn by it from the start. Waits for the server's answer.
    [[nodiscard]] bool screenRedirected() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> onChange_;
    std::uint32_t selection_ = 0;      // _NET_WM_CM_S<screen>
    std::uint8_t selectionEvent_ = 0;  // the type of XFixes' selection events; 0 without XFixes
    bool managed_ = false;
    bool xwayland_ = false;
    mutable XWindow probe_ = 0;  // made at the first question
};

}  // namespace wiblet::qt
