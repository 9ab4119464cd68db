/*
 * Moves one droplet frame by frame, in twips, from hidden flight through shown fall to finished.
 * fMoveInit sets the start and shot the speeds; fMove_SNOW then runs once per frame, adding
 * gravity and answering with the square to show. The droplet shares SnowAlive with the stream's
 * owner and lowers it on passing the floor.
 */
#include "stream/cSNOW.h"

#include "app/system.h"
#include "forms/api.h"
#include "forms/form.h"
#include "forms/numbers.h"

namespace wiblet {

cSNOW::cSNOW(System& system) : system_(system)
{
    MaxTop_ = static_cast<float>(WorkAreaBottom() - 1000);
    MaxLeft_ = 0;
    MaxWidth_ = system_.snow.Width();
    MaxHeight_ = system_.snow.Height();
}

std::int32_t cSNOW::WorkAreaBottom()
{
    forms::Desktop& desktop = system_.engine.desktop();
    const int pixels = forms::api::GetSystemMetrics(desktop, forms::api::SM_CYFULLSCREEN) +
                       forms::api::GetSystemMetrics(desktop, forms::api::SM_CYCAPTION);
    // With 1017 client pixels, a 23-pixel caption and 15 twips per pixel, this gives 1040 * 15 =
    // 15600.
    return forms::roundToInt32(static_cast<double>(system_.engine.TwipsPerPixelY()) * pixels);
}

void cSNOW::fMoveInit(double mx, double my)
{
    system_.engine.Randomize();
    xPos_ = forms::roundToInt32(mx);
    yPos_ = forms::roundToInt32(my);
    emerged_ = false;
    finished_ = false;
}

void cSNOW::shot(double X, double Y)
{
    system_.engine.Randomize();
    ySpeed_ = static_cast<float>(Y);
    xSpeed_ = static_cast<float>(X);
    emerged_ = false;
}

std::optional<forms::Rect> cSNOW::fMove_SNOW()
{
    forms::Engine& app = system_.engine;
    app.Randomize();
    if (finished_) {
        return std::nullopt;
    }
    const std::int32_t w = forms::roundToInt32(nWidth_);
    const std::int32_t h = forms::roundToInt32(nHeight_);
    ySpeed_ = ySpeed_ + 1;
    xPos_ = forms::roundToInt32(static_cast<double>(xPos_) + static_cast<double>(xSpeed_));
    yPos_ = forms::roundToInt32(static_cast<double>(yPos_) + static_cast<double>(ySpeed_));

    const double ty = app.TwipsPerPixelY();
    const double top = system_.form1.Top();
    if (static_cast<double>(yPos_) > top + 32 * ty && !emerged_) {
        yPos_ = forms::roundToInt32(32 * ty + top);
        xPos_ = forms::roundToInt32(system_.form1.Left());
        // Gravity adds 1 before each move, so -6 first lifts the droplet 5 + 4 + 3 + 2 + 1 = 15
        // twips.
        ySpeed_ = -6;
        emerged_ = true;
    }

    if (yPos_ > WorkAreaBottom()) {
        finished_ = true;
        system_.clock.SnowAlive -= 1;
    }

    // Messages handled here may restart the stream, so the caller must keep this droplet alive
    // until the call returns.
    app.DoEvents();

    const double tx = app.TwipsPerPixelX();
    std::optional<forms::Rect> result;
    if (emerged_) {
        const double x = xPos_;
        const double y = yPos_;
        result = forms::Rect{
            forms::twipsToPixels(x, static_cast<float>(tx)), forms::twipsToPixels(y, static_cast<float>(ty)),
            forms::twipsToPixels(x + w, static_cast<float>(tx)), forms::twipsToPixels(y + h, static_cast<float>(ty))};
    }

    app.DoEvents();
    return result;
}

}  // namespace wiblet
