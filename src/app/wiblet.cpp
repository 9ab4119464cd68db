#include "app/wiblet.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace wiblet {

Wiblet::Wiblet(forms::Desktop& desktop)
    : engine(desktop), settings(engine), pictures(engine), shape(engine, pictures), about(engine),
      figure(engine, settings, counts, shape, menu, overlay), menu(engine, settings, counts, about, figure),
      overlay(engine, counts, figure, about)
{
    overlay.setOnCloseRequest([this] { menu.onExitChosen(); });
    menu.setOnStickModeChanged([this] { figure.followStickMode(); });
    about.setOnClosed([this] { overlay.resumeFrames(); });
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
