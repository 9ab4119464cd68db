// One window of the system on X11: a frameless, always-on-top tool window that paints its
// background colour and its picture, and is cut to an outline. Private to the Qt backend.
#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QWidget>

#include "forms/desktop.h"

namespace platform_qt {

class FormWindow final : public QWidget {
public:
    explicit FormWindow(const forms::WindowSpec& wanted);

    void setBackgroundColour(forms::Rgb colour);
    void setPictureImage(const QImage& picture);
    // Outer rectangle in screen pixels; frameless, so the widget's geometry is its frame.
    void place(forms::Rect rect);
    [[nodiscard]] forms::Rect outerRect() const;
    void applyOutline(const forms::Region& outline);
    // Shows a hidden window (without activation when the window never activates).
    void present();
    void raiseToTop();

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] QPaintEngine* paintEngine() const override;

private:
    void choosePainter();

    QColor background_;
    QImage picture_;
    bool painterChosen_ = false;            // the background and picture have reached the window
    std::optional<forms::Region> outline_;  // as the window system holds it now
    forms::Rect asked_{};                   // as last placed
};

}  // namespace platform_qt
