/*
 * Builds a stream of droplets and animates it by cutting the overlay window to their squares.
 * makeStream settles the count and MakeSnow fills the list; each Timer1 tick then steps every
 * droplet and unites the shown squares into the window region. Stepping pumps messages, so a
 * restart can run inside a frame; generation_ reveals it. When few droplets remain, Timer2 shakes
 * the figure.
 */
#include "stream/frmSNOW.h"

#include <algorithm>
#include <cmath>

#include "app/system.h"
#include "forms/api.h"
#include "forms/numbers.h"

namespace wiblet {

frmSNOW::frmSNOW(System& system)
    : Form(system.engine, forms::WindowSpec{"Wiblet", {255, 255, 255}, forms::Activation::Never}),
      Timer1(*this, 50, forms::Timer::Initially::Running, [this] { Timer1_Timer(); }),
      Timer2(*this, 50, forms::Timer::Initially::Stopped, [this] { Timer2_Timer(); }), system_(system)
{
}

void frmSNOW::Form_Load()
{
    forms::Engine& app = system_.engine;
    Move(0, 0, app.ScreenWidth(), app.ScreenHeight());
}

void frmSNOW::MakeSnow(std::int32_t nn)
{
    forms::Engine& app = system_.engine;
    ++generation_;
    SnowList = std::make_shared<DropletList>();
    const std::int32_t count = std::min(nn, kMaxDroplets);
    if (count > 0) {
        SnowList->reserve(static_cast<std::size_t>(count));
    }
    for (std::int32_t i = 1; i <= count; ++i) {
        // The constructor reads the overlay's size, which loads the window again after an unload.
        auto droplet = std::make_unique<cSNOW>(system_);
        const double tx = app.TwipsPerPixelX();
        // One or two pixels: a random 0.7 gives floor(2.4) = 2, or 30 twips at 15 per pixel.
        const auto size = static_cast<float>(forms::roundHalfEven(std::floor(app.Rnd() * 2 + 1) * tx));
        droplet->nWidth(size);
        droplet->nHeight(size);
        BackColor(forms::Rgb{230, 230, 230});
        const double top = system_.form1.Top();
        droplet->fMoveInit(top, top);
        cSNOW& added = *SnowList->emplace_back(std::move(droplet));
        // Later droplets launch harder and so emerge later: at 15 twips per pixel with the figure
        // still, droplet 2 (speed -3) emerges on frame 34, droplet 10 (speed -15) on frame 49.
        added.shot(-std::floor(app.Rnd() * 5 + 20), -(1.5 * i));
    }
}

void frmSNOW::makeStream()
{
    modClock& clock = system_.clock;
    // Must equal the number of droplets made, or the count would not reach 0 with the last finish.
    // An amount of 5000 gives 2000.
    clock.SnowAlive = 80;
    if (clock.SnowAmount > 0) {
        clock.SnowAlive = std::min(clock.SnowAmount, kMaxDroplets);
    }
    MakeSnow(clock.SnowAlive);
}

void frmSNOW::StartFirstStream()
{
    makeStream();
}

void RestartStream(System& system)
{
    system.snow.Unload();
    system.snow.makeStream();
}

void frmSNOW::Timer1_Timer()
{
    modClock& clock = system_.clock;
    if (system_.version.Visible() || clock.SnowAlive <= 0) {
        return;
    }
    // Off while the frame runs, since the droplets' message pumps could otherwise deliver another
    // tick inside it.
    Timer1.Enabled(false);
    if (clock.SnowAlive < 6 && !Timer2.Enabled()) {
        ShiverStep = 0;
        Timer2.Enabled(true);
    }

    const std::uint64_t generation = generation_;
    const std::shared_ptr<DropletList> droplets = SnowList;
    std::vector<forms::Rect> FrameRgn;
    for (const auto& droplet : *droplets) {
        const auto square = droplet->fMove_SNOW();
        if (generation != generation_) {
            // A restart ran while the droplet pumped messages: the window and the stream this
            // frame worked on are gone, and the new stream's own timer is already running.
            return;
        }
        if (square) {
            FrameRgn.push_back(*square);
        }
    }

    if (!FrameRgn.empty()) {
        // The region is set before the first Show, so the full-screen window does not appear
        // uncut.
        forms::api::SetWindowRgn(system_.engine.desktop(), hwnd(), forms::Region::unite(FrameRgn), true);
        if (!Visible()) {
            Show();
            system_.rgnProc.SetTopMost(hwnd());
        }
    }
    Timer1.Enabled(true);
}

void frmSNOW::Timer2_Timer()
{
    Form1& figure = system_.form1;
    // From a top of 3000 the ticks give 2980, 3000, 2980, 3000; the fifth stops the timer with the
    // figure back in place.
    switch (ShiverStep) {
    case 0:
    case 2:
        figure.Top(figure.Top() - 20);
        break;
    case 1:
    case 3:
        figure.Top(figure.Top() + 20);
        break;
    default:
        Timer2.Enabled(false);
        break;
    }
    ++ShiverStep;
}

}  // namespace wiblet
