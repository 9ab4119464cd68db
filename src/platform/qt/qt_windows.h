// One window of the system on X11: a frameless, always-on-top dock window that paints its
// background colour and its picture, is cut to an outline, and hands its mouse events and close
// requests to the relay. Private to the Qt backend.
#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QImage>
#include <QWidget>

#include "forms/desktop.h"

namespace wiblet::qt {

class InputRelay;

class FormWindow final : public QWidget {
public:
    FormWindow(forms::WindowId id, const forms::WindowSpec& spec, InputRelay& relay);

    [[nodiscard]] const std::string& caption() const { return caption_; }
    [[nodiscard]] bool takesActivation() const { return activation_ == forms::Activation::Normal; }
    // True once the system has destroyed the window (see retire).
    [[nodiscard]] bool isRetired() const { return id_ == 0; }

    void setBackgroundColour(forms::Rgb colour);
    void setPictureImage(const QImage& picture);
    // Outer rectangle in screen pixels; frameless, so the widget's geometry is its frame.
    void place(forms::Rect rect);
    [[nodiscard]] forms::Rect outerRect() const;
    void applyOutline(const forms::Region& outline);
    // Shows a hidden window (without activation when the window never activates).
    void present();
    void raiseToTop();

    // Ends the window for the system: hidden at once, no event of it reaches the system any more,
    // and deleted now, or once the last of its event handlers has returned when the system
    // destroys it from inside one.
    static void retire(std::unique_ptr<FormWindow> window);

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] QPaintEngine* paintEngine() const override;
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

    void choosePainter();

    forms::WindowId id_;  // 0 once retired
    InputRelay& relay_;
    std::string caption_;
    forms::Activation activation_;
    QColor background_;
    QImage picture_;
    bool painterChosen_ = false;  // the background and picture have reached the window
    forms::Rect asked_{};         // as last placed
    int handlersRunning_ = 0;
};

}  // namespace wiblet::qt
