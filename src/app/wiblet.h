// The program as a whole: every window and part of the system, made once per process (once per
// test on the simulated desktop), and what a backend's entry point runs.
#pragma once

#include "figure/figure_shape.h"
#include "figure/figure_window.h"
#include "figure/picture_holder.h"
#include "forms/engine.h"
#include "menu/about_box.h"
#include "menu/figure_menu.h"
#include "settings/settings_file.h"
#include "stream/droplet_counts.h"
#include "stream/stream_overlay.h"

namespace wiblet {

struct Wiblet {
    explicit Wiblet(forms::Desktop& desktop);

    // Creates the start-up window: its load runs the start-up sequence.
    void startUp();
    // After the monitors changed: the figure back onto a monitor, the stream anew where its
    // monitor went.
    void followMonitors();

    forms::Engine engine;
    SettingsFile settings;
    DropletCounts counts;
    PictureHolder pictures;
    FigureShape shape;
    AboutBox about;
    FigureWindow figure;
    FigureMenu menu;
    StreamOverlay overlay;
};

// Runs the program on the desktop: start-up, then events until the process ends. The backend's
// main() builds its Desktop and calls this; it does not return on a real desktop. What escapes
// (an exception) is the backend's to report.
int wibletMain(forms::Desktop& desktop);

}  // namespace wiblet
