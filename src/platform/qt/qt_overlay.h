// How the Linux program shows the stream overlay: the X window (or windows) behind the one window
// the system knows. Private to the Qt backend.
//
// The system's overlay is a window over its whole place (the screen), cut to the squares of the
// droplets in every frame. Without a compositor the program shows exactly that: its own X window
// over the whole place, its bounding shape cut to the outline, painted by the server. Under a
// compositor a re-cut of a large window makes the compositor draw all of it again, 20 times a
// second, so there the overlay takes a form that costs the compositor only the squares:
// - on an X server with a compositing manager: a window of a 32-bit visual with alpha, only as
//   large as the stream needs, whose bounding shape stays whole and whose input shape is empty
//   (the X server, which routes every click, lets them all pass); the program paints in each frame
//   only the pixels that changed: opaque in the overlay's colour, fully transparent elsewhere;
// - on Xwayland (where the Wayland compositor picks the window a click goes to) and where the
//   server has no 32-bit visual: the program's own shaped window, only as large as the stream
//   needs, so that clicks pass where they always did, beside the squares.
// Either sized window is a box in the overlay's pixels that starts around the first squares and
// grows when a square leaves it; the outline keeps coming in the overlay's own coordinates and is
// moved into the window's here. The system keeps seeing the window over its whole place. Everything
// here is in device pixels: the overlay's window hands on the system's place and outline scaled.
//
// Under a compositing manager that has redirected the screen's windows (the compositor watch tells)
// an overlay shows its first squares in the translucent window: the whole shaped one is never
// mapped. One that is shown first while a manager has not yet redirected them (it has only just
// started) shows in the sized shaped form until it has. When a compositing manager comes, the
// overlay takes its form at the next frame, once the manager has redirected the screen's windows
// (until then the shaped window stays; tried again every second); when it goes, the overlay takes
// the whole shaped form at once. Each switch shows the new window with its content before the old
// one goes; a shaped window that changes its place is moved unmapped.
//
// Limits: an ARGB window shows its transparent pixels black on a screen that no compositor draws;
// when a compositing manager ends, the server shows the ARGB window so until the program hears of
// it and switches (a moment). A spent stream that a compositing manager comes to keeps its shaped
// window: it costs nothing while its outline stands still.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>

#include "forms/desktop.h"
#include "qt_x11.h"

namespace wiblet::qt {

class CompositorWatch;
class TranslucentWindow;

// The overlay's own window, which shows the shaped forms, as the forms use it.
struct ShapedWindow {
    XWindow id = 0;
    std::string caption;
    std::function<void(forms::Rect)> place;  // its X window's own place, device pixels
    std::function<void()> show;
    std::function<void()> hide;
    std::function<void()> raise;
};

enum class OverlayForm : std::uint8_t {
    WholeShaped,       // the program's window over the whole place, cut to the outline
    SizedShaped,       // that window only as large as the stream needs
    SizedTranslucent,  // a painted ARGB window only as large as the stream needs, taking no input
};

class OverlayForms final : public QAbstractNativeEventFilter {
public:
    // `window` is the overlay's own window; `onCloseRequest` is what a close request sent to a window
    // of another form does; `boxSlack` how far (device pixels) a sized form's box reaches beyond the
    // squares it grows for.
    OverlayForms(ShapedWindow window, const CompositorWatch& compositor, std::function<void()> onCloseRequest,
                 int boxSlack);
    ~OverlayForms() override;
    OverlayForms(const OverlayForms&) = delete;
    OverlayForms& operator=(const OverlayForms&) = delete;
    OverlayForms(OverlayForms&&) = delete;
    OverlayForms& operator=(OverlayForms&&) = delete;

    // The overlay's place (device pixels) as the system asked for it.
    void place(forms::Rect asked);
    // The outline in the overlay's device pixels, banded; false when the server refused it.
    bool setOutline(std::span<const forms::Rect> outline);
    void setColour(forms::Rgb colour);
    void show();
    void hide();
    [[nodiscard]] bool isShown() const { return shown_; }
    void raise();
    // A compositing manager came or went.
    void compositorChanged();

    [[nodiscard]] OverlayForm form() const { return form_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    [[nodiscard]] OverlayForm wantedForm() const;
    // Takes the form if it can now; the form it has afterwards.
    void takeForm(OverlayForm wanted);
    bool showTranslucent();
    // Maps or unmaps the shaped window.
    void showShaped();
    void hideShaped();
    // Shows the current outline in the current form.
    bool render();
    // The sized forms' box grown for the outline; true when it changed.
    bool growBox();
    [[nodiscard]] forms::Rect windowPlace() const;
    void paintChanges();

    ShapedWindow window_;
    const CompositorWatch& compositor_;
    std::function<void()> onCloseRequest_;
    int boxSlack_;
    OverlayForm form_ = OverlayForm::WholeShaped;
    forms::Rect asked_{};
    std::vector<forms::Rect> outline_;  // overlay pixels
    std::optional<forms::Rect> box_;    // overlay pixels; the sized forms' window
    forms::Rgb colour_{255, 255, 255};
    bool shown_ = false;
    bool shapedMapped_ = false;
    std::unique_ptr<TranslucentWindow> translucent_;
    bool translucentImpossible_ = false;                 // no 32-bit visual
    std::chrono::steady_clock::time_point nextAttempt_;  // of the translucent form, after one failed
    std::vector<forms::Rect> painted_;                   // overlay pixels painted opaque now
    std::vector<forms::Rect> scratch_;
    std::vector<forms::Rect> moved_;
};

}  // namespace wiblet::qt
