#include "app/wiblet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wiblet {

Wiblet::Wiblet(forms::Desktop& desktop)
    : engine(desktop), settings(engine), pictures(engine), shape(engine, pictures), about(engine),
      figure(engine, settings, counts, shape, menu, overlay), menu(engine, settings, counts, about, figure),
      overlay(engine, counts, figure, about)
{
    overlay.setOnCloseRequest([this] { menu.onExitChosen(); });
    menu.setOnStickModeChanged([this] { figure.followStickMode(); });
    about.setOnClosed([this] { overlay.resumeFrames(); });
    engine.setOnMonitorsChanged([this] { followMonitors(); });
    // A save that fails is told once on the standard error, whatever fails after it; the program
    // goes on with what it holds.
    settings.setOnWriteFailed([told = false](const std::filesystem::path& file, const std::string& reason) mutable {
        if (!told) {
            told = true;
            const std::u8string name = file.u8string();
            std::fprintf(stderr, "wiblet: cannot save the settings to %s: %s\n",
                         std::string(name.begin(), name.end()).c_str(), reason.c_str());
            std::fflush(stderr);
        }
    });
}

void Wiblet::followMonitors()
{
    if (!figure.isLoaded()) {
        return;
    }
    // A figure that no monitor shows whole any more comes onto the nearest one, as at start-up;
    // the saved place stays as it was.
    const auto [x, y] = engine.placeOnAMonitor(figure.left(), figure.top(), figure.width(), figure.height());
    if (x != figure.left() || y != figure.top()) {
        figure.moveTo(static_cast<float>(x), static_cast<float>(y));
    }
    // A stream whose monitor went (or changed its place or size) starts again where the figure
    // stands now; one on a monitor that is still there goes on.
    const std::optional<forms::Monitor> streamMonitor = overlay.monitor();
    if (!overlay.isLoaded() || !streamMonitor) {
        return;
    }
    const std::vector<forms::Monitor>& monitors = engine.monitors();
    const bool stillThere = std::any_of(monitors.begin(), monitors.end(), [&](const forms::Monitor& monitor) {
        return monitor.bounds == streamMonitor->bounds;
    });
    if (!stillThere) {
        overlay.restartStream();
    }
}

void Wiblet::startUp()
{
    figure.load();
    // The engine shows the start-up window once its load is over; start-up made it visible.
    figure.show();
}

int wibletMain(forms::Desktop& desktop)
{
    Wiblet program(desktop);
    program.startUp();
    desktop.runMessageLoop();
    return 0;
}

}  // namespace wiblet
