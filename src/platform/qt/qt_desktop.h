// The Linux backend of the Desktop contract: Qt 6 on X11 (the xcb platform).
//
// Implements every method of forms::Desktop:
// - a whole-number device scale: Qt's device pixel ratio of the primary screen with the Round
//   policy (main() sees to it, and makes a user's QT_SCALE_FACTOR whole), taken at the start for
//   the program's whole life: one Qt pixel is one pixel of the system's grid, the X server is given
//   everything of its own (shapes, pictures, places of its own windows) in device pixels, and the
//   menu and dialogs are Qt's, at the screen's DPI (qt_screens.h);
// - windows (qt_windows.cpp): frameless QWindows (no widgets), always on top, no taskbar or pager
//   entry, placed exactly where asked, off the screen too; the X server paints them itself from a
//   background pixel or pixmap (colour and picture), so the program keeps no buffer of them and
//   is never woken by their exposures. A window that may be activated is a dock; an
//   Activation::Never window is override-redirect, which the window manager never sees and so
//   never focuses;
// - outlines: SHAPE rectangles in y-x banded order, the bounding shape, straight on Qt's xcb
//   connection (qt_windows.cpp says why not setMask); under a compositor the overlay is shown by a
//   window only as large as its stream, translucent and painted by the program on an X server's
//   compositing manager, shaped on Xwayland (qt_overlay.h), and follows a compositing manager that
//   comes or goes (qt_compositor.h);
// - mouse presses and moves (the pointer's entry onto a window counts as a move) and
//   WM_DELETE_WINDOW as Input calls, the move loop of a drag, activation by caption through the
//   window manager, the active window, any window's caption and outer rectangle (qt_windows.cpp,
//   qt_x11.cpp);
// - the popup menu as a QMenu (qt_menus.cpp);
// - timers (with the first tick of a resumed one after its own delay), pumping and the loop
//   (qt_events.cpp); the session manager's request to quit as Input::sessionEnding. The clock
//   of monotonicMs is the default's steady clock, CLOCK_MONOTONIC, the one Qt's timers run on;
// - QMessageBox with one OK button, and any DialogSpec as a QDialog made from it (qt_dialogs.cpp);
// - process (qt_process.cpp): the monitors, Qt's screens, with their work areas (kept until Qt
//   reports a change of the screens or of a work area, which then reaches the system once as
//   Input::monitorsChanged at the next turn of the loop), the single-instance claim, the
//   executable's folder, the per-user settings folder ($XDG_CONFIG_HOME/wiblet), the command line
//   captured before Qt saw it, _exit.
//
// Limits:
// - One scale for the whole desktop, as X has one DPI for all its monitors: the per-screen factors
//   (QT_SCREEN_SCALE_FACTORS, QT_USE_PHYSICAL_DPI) are not taken. Should Qt's ratio change while
//   the program runs (a new Xft/DPI from an XSETTINGS manager), its windows keep the scale of the
//   start until the next one.
// - A monitor's work area is its part of the window manager's _NET_WORKAREA, one rectangle for
//   the whole desktop: a panel along the bottom of a shorter monitor lifts the bottom of the
//   others' work areas too.
// - The windows that may be activated are docks so that the window manager places them anywhere
//   (openbox keeps a tenth of any other window on the screen). The price: window managers
//   (openbox for one) offer docks no close action, so they refuse Alt+F4 on the figure; a
//   WM_DELETE_WINDOW sent to a window still comes in as a close request.
// - An override-redirect window stays above the windows the window manager stacks, but a
//   popup (a menu, a tooltip) mapped after it comes above it, as popups do.
// - Under a compositor windowRect of the overlay is the place the system asked for, while its X
//   window covers only the stream; when a compositing manager ends, the server shows the
//   translucent overlay uncomposited (black around the squares) until the program has switched to
//   the shaped one, a moment later.
// - Under GNOME Shell (Xwayland) a click on the shell's own background leaves the popup menu open:
//   the program hears nothing of it, neither a click nor a change of focus or of its pointer grab.
// - dragWindow is a move loop of the backend's own, not the window manager's (which offers docks
//   no move either): it follows the pointer while X's implicit grab of the pressed window lasts,
//   and returns at once when the left button is not down. Window managers see a move as the
//   program's, so their edge snapping does not apply.
// - popupMenu returns 0 at once when a menu is already open, or for an empty menu.
// - Activation needs a window manager that serves _NET_ACTIVE_WINDOW; without one it does
//   nothing, and foregroundWindow is 0.
// - windowCaption is UTF-8, cut to maxBytes bytes (so a character may be cut in two).
// - A window asked for with an empty size is 1 x 1 pixel on X (the protocol's least); windowRect
//   still reports the size asked for.
// - Events that come before attach() are dropped. An exception thrown by an Input call (or by a
//   dialog's onShown) is kept, every modal loop is ended and nothing more reaches the system; it
//   is rethrown after processEvents in pumpMessages and after the exec of runMessageLoop,
//   popupMenu, dragWindow, messageBox and runDialog.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QMargins>

#include "forms/desktop.h"
#include "forms/device_scale.h"
#include "forms/id_table.h"
#include "qt_events.h"

namespace wiblet::qt {

class CompositorWatch;
class FormWindow;

class QtDesktop final : public forms::Desktop {
public:
    // commandLine: the arguments after the program's name, as the user gave them.
    explicit QtDesktop(std::string commandLine);
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;
    QtDesktop(QtDesktop&&) = delete;
    QtDesktop& operator=(QtDesktop&&) = delete;
    ~QtDesktop() override;

    void attach(forms::Input& input) override;

    const forms::ScreenMetrics& metrics() override;

    forms::WindowId createWindow(const forms::WindowSpec& request) override;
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

    void dragWindow(forms::WindowId window) override;
    int popupMenu(const std::vector<forms::MenuEntry>& menu) override;
    void activateWindowCaptioned(std::string_view caption) override;
    forms::NativeWindow foregroundWindow() override;
    std::string windowCaption(forms::NativeWindow window, std::size_t maxBytes) override;
    std::optional<forms::Rect> nativeWindowRect(forms::NativeWindow window) override;

    forms::TimerId startTimer(int intervalMs) override;
    forms::TimerId startTimerAfter(int intervalMs, int firstDelayMs) override;
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    void runMessageLoop() override;

    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown) override;

    bool anotherInstanceRunning() override;
    std::string executableFolder() override;
    std::string perUserSettingsFolder() override;
    std::string commandLine() override;
    [[noreturn]] void endProcess(int exitCode) override;

private:
    FormWindow* find(forms::WindowId window);
    const QImage& picture(forms::PictureId picture);
    // Drops the metrics and watches the screens there are now for changes of their geometry and
    // their work areas.
    void watchScreens();
    // Tells the system once the screens have changed: Qt reports one change of the monitors as
    // several signals (a screen removed, the others' geometry and work areas), so the system hears
    // of them once they are all in, at the next turn of the event loop.
    void reportMonitorsChanged();

    // Declared first, destroyed last: the timers and windows hand their events to it.
    InputRelay relay_;
    // The device scale of the screens at the start, for the program's whole life.
    forms::DeviceScale scale_;
    TimerHost timers_{relay_};
    forms::IdTable<std::unique_ptr<FormWindow>> windows_;
    // Made with the first overlay; tells the overlays when a compositing manager comes or goes.
    std::unique_ptr<CompositorWatch> compositor_;
    // The stream asks for the metrics in every frame; they are read from Qt again only once it
    // has reported a change.
    std::optional<forms::ScreenMetrics> metrics_;
    bool watchingScreens_ = false;
    bool monitorsChangeReported_ = false;
    std::vector<QMetaObject::Connection> screenWatch_;
    std::array<QImage, 3> pictures_;  // by PictureId, loaded on first use
    bool menuOpen_ = false;
    bool dragging_ = false;
    // The frame the window manager put around the last dialog shown: the next one is centred
    // with it before it appears.
    QMargins dialogFrame_;

    std::string commandLine_;  // see commandLine()
};

// The pictures built into the executable, as Qt resources.
QImage loadPicture(forms::PictureId picture);

}  // namespace wiblet::qt
