#include "figure/Form1.h"

#include <string>

#include "app/system.h"
#include "forms/numbers.h"
#include "stream/frmSNOW.h"

namespace wiblet {

namespace {

// What the runtime says when a number does not fit a 32-bit whole number.
constexpr const char* kOverflowMessage = "Run-time error '6':\n\nOverflow";

}  // namespace

Form1::Form1(System& system)
    : Form(system.engine, forms::WindowSpec{"Wiblet"}),
      Timer1(*this, 500, forms::Timer::Initially::Running, [this] { Timer1_Timer(); }), system_(system)
{
}

void Form1::Form_Load()
{
    forms::Engine& app = system_.engine;
    modClock& clock = system_.clock;
    mod_RGN_Proc& rgn = system_.rgnProc;

    // 1. Command line.
    if (const std::string command = app.Command(); !command.empty()) {
        const auto amount = forms::toLong(forms::Val(command));
        if (!amount) {
            app.MsgBox(kOverflowMessage);
            app.End();
        }
        clock.SnowAmount = *amount;
    } else {
        clock.SnowAmount = 0;
    }

    // 2. Second instance: leave before anything is seen.
    if (app.PrevInstance()) {
        app.End();
    }

    // 3. Shape.
    rgn.InitRegionData();
    rgn.SizeFigure(0, *this);
    ApplyPicture(system_, 0, *this);
    rgn.ApplyRegion(0, *this);

    // 4. Options: restored here by the popup menu, once it exists.

    // 5. Place: the saved place, or the middle of the screen.
    const double screenWidth = app.ScreenWidth();
    const double screenHeight = app.ScreenHeight();
    const double width = Width();
    const double height = Height();
    double X = 0;
    double Y = 0;
    if (!clock.ReadSetting("LOCATION", "X").empty()) {
        X = forms::Val(clock.ReadSetting("LOCATION", "X"));
        Y = forms::Val(clock.ReadSetting("LOCATION", "Y"));
    } else {
        // Whole twips, halved toward zero.
        const std::int64_t halfX = static_cast<std::int64_t>(forms::roundHalfEven(screenWidth - width)) / 2;
        const std::int64_t halfY = static_cast<std::int64_t>(forms::roundHalfEven(screenHeight - height)) / 2;
        X = static_cast<double>(halfX);
        Y = static_cast<double>(halfY);
    }

    // 6. Keep on the screen; strict comparisons, so an edge exactly on the screen's edge stays.
    if (X < 0) {
        X = 0;
    }
    if (Y < 0) {
        Y = 0;
    }
    if (screenWidth < X + width) {
        X = static_cast<float>(screenWidth - width);
    }
    if (screenHeight < Y + height) {
        Y = static_cast<float>(screenHeight - height);
    }

    // 7. Move, size kept.
    Move(static_cast<float>(X), static_cast<float>(Y));

    // 8. Topmost and visible from here on.
    rgn.SetTopMost(hwnd());

    // 9. First stream.
    system_.snow.StartFirstStream();
}

void Form1::Timer1_Timer()
{
    // Sticking to the active window comes with the stick mode.
}

}  // namespace wiblet
