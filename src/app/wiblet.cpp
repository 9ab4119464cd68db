#include "app/wiblet.h"

namespace wiblet {

Wiblet::Wiblet(forms::Desktop& desktop)
    : engine(desktop), settings(engine), pictures(engine), shape(engine, pictures), about(engine),
      figure(engine, settings, counts, shape, menu, overlay), menu(engine, settings, counts, about, figure),
      overlay(engine, counts, figure, about)
{
    overlay.setOnCloseRequest([this] { menu.onExitChosen(); });
    menu.setOnStickModeChanged([this] { figure.followStickMode(); });
    about.setOnClosed([this] { overlay.resumeFrames(); });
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
