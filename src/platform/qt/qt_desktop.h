// The Linux backend of the Desktop contract: Qt 6 Widgets on X11 (the xcb platform).
//
// Implements every method of forms::Desktop:
// - windows: frameless, always-on-top tool windows (no taskbar or pager entry), painted with
//   their background colour and an unscaled picture at 0,0; a window without a picture is filled
//   by the X server from its background pixel, so a full-screen overlay costs no buffer of its
//   size; Activation::Never windows are shown and raised without ever taking the focus;
// - outlines: SHAPE rectangles in y-x banded order, bounding and input shape, straight on Qt's
//   xcb connection and only when they changed (qt_window.cpp says why not setMask);
// - timers: Qt timers fired from the event loop, never nested inside themselves;
// - pumping: QCoreApplication::processEvents; the loop: QApplication::exec;
// - dialogs: QMessageBox with one OK button; the about box built from Qt widgets (qt_about.cpp);
// - process: a flock() lock file per user and display (qt_instance.cpp), the executable's
//   folder, the command line captured before Qt saw it, _exit.
//
// Limits:
// - One screen: metrics are those of Qt's primary screen. X has no caption-height metric: it is
//   23 pixels at 96 dpi, scaled with the dpi, and the full-screen client height is the work
//   area's bottom less that, so that their sum is the work area's bottom edge.
// - Placement is the window manager's last word: openbox, for one, keeps a tenth of a managed
//   window on the screen, so a window moved almost wholly off the screen stops short of it;
//   windowRect then reports where it really is.
// - Without an X server (another Qt platform forced) outlines fall back to QWidget::setMask
//   (bounding only), pictureless windows are painted by Qt, and the taskbar state is left to
//   the platform.
// - A window asked for with an empty size is 1 x 1 pixel on X (the protocol's least); windowRect
//   still reports the size asked for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QImage>

#include "forms/desktop.h"
#include "forms/pump_throttle.h"
#include "qt_instance.h"

namespace platform_qt {

class FormWindow;
class TimerHost;

class QtDesktop final : public forms::Desktop {
public:
    // commandLine: the arguments after the program's name, as the user gave them.
    explicit QtDesktop(std::string commandLine);
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;
    QtDesktop(QtDesktop&&) = delete;
    QtDesktop& operator=(QtDesktop&&) = delete;
    ~QtDesktop() override;

    forms::ScreenMetrics metrics() override;

    forms::WindowId createWindow(const forms::WindowSpec& wanted) override;
    void destroyWindow(forms::WindowId window) override;
    forms::Rect windowRect(forms::WindowId window) override;
    void moveWindow(forms::WindowId window, forms::Rect rect) override;
    void setBackground(forms::WindowId window, forms::Rgb colour) override;
    void setPicture(forms::WindowId window, forms::PictureId picture) override;
    bool setOutline(forms::WindowId window, const forms::Region& outline) override;
    void showWindow(forms::WindowId window) override;
    void hideWindow(forms::WindowId window) override;
    bool isVisible(forms::WindowId window) override;
    bool raiseTopMost(forms::WindowId window) override;

    forms::TimerId startTimer(int intervalMs, std::function<void()> onTick) override;
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    void runMessageLoop() override;

    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(forms::DialogId dialog, const std::function<void()>& onShown) override;

    bool anotherInstanceRunning() override;
    std::string executableFolder() override;
    std::string commandLine() override;
    [[noreturn]] void endProcess(int exitCode) override;

private:
    FormWindow* find(forms::WindowId window);
    const QImage& picture(forms::PictureId picture);

    std::map<forms::WindowId, std::unique_ptr<FormWindow>> windows_;
    forms::WindowId lastWindowId_ = 0;
    std::unique_ptr<TimerHost> timers_;
    // NOTE: processEvents polls the X connection and runs Qt's posted-event machinery even when
    // nothing is pending; the stream asks for hundreds of pumps a frame, so pumps that follow one
    // another within a moment are skipped.
    forms::PumpThrottle pumpThrottle_;
    std::array<QImage, 3> pictures_;  // by PictureId, loaded on first use
    InstanceLock instanceLock_;
    bool instanceAsked_ = false;
    bool otherInstance_ = false;
    std::string commandLine_;
};

// The pictures built into the executable, as Qt resources.
QImage loadPicture(forms::PictureId picture);

// The about box: runs it modally, calls onShown once it is on the screen, returns when closed.
void runAboutBox(const QImage& icon, const std::function<void()>& onShown);

}  // namespace platform_qt
