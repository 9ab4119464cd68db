#include "figure/figure_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "figure/figure_shape.h"
#include "forms/numbers.h"
#include "menu/figure_menu.h"
#include "settings/settings_file.h"
#include "stream/droplet_counts.h"
#include "stream/stream_overlay.h"

namespace wiblet {

namespace {

// What the runtime says when a number does not fit a 32-bit whole number.
constexpr const char* kOverflowMessage = "Run-time error '6':\n\nOverflow";

// The caption buffer of the stick mode: 128 bytes with the NUL, so at most 127 of caption.
constexpr std::size_t kCaptionBytes = 127;

}  // namespace

FigureWindow::FigureWindow(forms::Engine& engine, SettingsFile& settings, DropletCounts& counts, FigureShape& shape,
                           FigureMenu& menu, StreamOverlay& overlay)
    : Form(engine, forms::WindowSpec{"Wiblet"}), settings_(settings), counts_(counts), shape_(shape), menu_(menu),
      overlay_(overlay), pollTimer_(*this, 500, forms::Timer::Initially::Running, [this] { onPollTick(); })
{
}

void FigureWindow::onLoad()
{
    forms::Engine& app = engine();

    // 1. Command line.
    if (const std::string command = app.commandLine(); !command.empty()) {
        const auto amount = forms::toInt32(forms::numberOf(command));
        if (!amount) {
            app.messageBox(kOverflowMessage);
            app.endProcess(1);
        }
        counts_.setAmount(*amount);
    } else {
        counts_.setAmount(0);
    }

    // 2. Second instance: leave before anything is seen.
    if (app.anotherInstanceRunning()) {
        app.endProcess(0);
    }

    // 3. Shape.
    shape_.fillTable();
    shape_.applySize(0, *this);
    shape_.applyPicture(0, *this);
    shape_.applyOutline(0, *this);

    // 4. Options.
    menu_.restoreOptions();
    followStickMode();

    // 5. Place: the saved place, or the middle of the primary monitor (taskbar included).
    const forms::TwipsRect primary = app.twipsOf(app.monitors().front().bounds);
    const double windowWidth = width();
    const double windowHeight = height();
    double x = 0;
    double y = 0;
    if (!settings_.read("LOCATION", "X").empty()) {
        x = forms::numberOf(settings_.read("LOCATION", "X"));
        y = forms::numberOf(settings_.read("LOCATION", "Y"));
    } else {
        // Whole twips, halved toward zero.
        const auto halfX =
            static_cast<std::int64_t>(forms::roundHalfEven(primary.right - primary.left - windowWidth)) / 2;
        const auto halfY =
            static_cast<std::int64_t>(forms::roundHalfEven(primary.bottom - primary.top - windowHeight)) / 2;
        x = primary.left + static_cast<double>(halfX);
        y = primary.top + static_cast<double>(halfY);
    }

    // 6. Keep on a monitor: a place that some monitor shows whole stays; any other is brought onto
    // the monitor nearest to it, whole.
    std::tie(x, y) = app.placeOnAMonitor(x, y, windowWidth, windowHeight);

    // 7. Move, size kept.
    moveTo(static_cast<float>(x), static_cast<float>(y));

    // 8. Topmost and visible from here on.
    raiseTopMost();

    // 9. First stream.
    overlay_.startFirstStream();
}

void FigureWindow::onMousePress(const forms::MouseEvent& event)
{
    if (event.buttons == forms::kRightButton) {
        popupMenu(menu_.popup());
        return;
    }
    if (menu_.isStickModeOn()) {
        return;
    }
    drag(event);
    settings_.write("LOCATION", "X", forms::singleToText(left()));
    settings_.write("LOCATION", "Y", forms::singleToText(top()));
    overlay_.restartStream();
}

void FigureWindow::onMouseMove(const forms::MouseEvent& /*event*/)
{
    engine().activateWindowCaptioned("Wiblet");
}

void FigureWindow::onCloseRequest()
{
    menu_.onExitChosen();
}

void FigureWindow::followStickMode()
{
    if (menu_.isStickModeOn()) {
        pollTimer_.resume();
    } else {
        pollTimer_.pause();
    }
}

void FigureWindow::onPollTick()
{
    engine().pumpMessages();
    if (menu_.isStickModeOn()) {
        stickToForegroundWindow();
    }
}

void FigureWindow::stickToForegroundWindow()
{
    forms::Engine& app = engine();
    const forms::NativeWindow foreground = app.foregroundWindow();
    if (app.windowCaption(foreground, kCaptionBytes) == "Wiblet") {
        return;
    }
    // A failed query leaves the rectangle empty at the screen's corner.
    const forms::Rect outer = app.nativeWindowRect(foreground).value_or(forms::Rect{});
    const double tx = app.twipsPerPixelX();
    const double ty = app.twipsPerPixelY();
    const double left = outer.left * tx;
    moveTo(static_cast<float>(left), static_cast<float>(outer.top * ty - height() + 2 * ty));

    const double x = outer.left * tx;
    const double y = outer.top * ty - height() + 2 * ty;
    // Both must differ: a move straight up or down keeps the stream.
    if (x != lastStickLeft_ && y != lastStickTop_) {
        overlay_.restartStream();
    }
    lastStickLeft_ = outer.left * tx;
    lastStickTop_ = outer.top * ty - height() + 3 * ty;
}

}  // namespace wiblet
