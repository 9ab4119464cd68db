#include "stream/droplet.h"

#include "forms/engine.h"
#include "forms/form.h"
#include "forms/numbers.h"
#include "stream/droplet_counts.h"

namespace wiblet {

std::int32_t Droplet::floorLine()
{
    const forms::ScreenMetrics metrics = engine_.metrics();
    const int pixels = metrics.fullScreenClientHeight + metrics.captionHeight;
    return forms::roundToInt32(static_cast<double>(engine_.twipsPerPixelY()) * pixels);
}

void Droplet::placeAt(double left, double top)
{
    engine_.stirRandom();
    left_ = forms::roundToInt32(left);
    top_ = forms::roundToInt32(top);
    emerged_ = false;
    finished_ = false;
}

void Droplet::launch(double xSpeed, double ySpeed)
{
    engine_.stirRandom();
    ySpeed_ = static_cast<float>(ySpeed);
    xSpeed_ = static_cast<float>(xSpeed);
    emerged_ = false;
}

std::optional<forms::Rect> Droplet::step()
{
    engine_.stirRandom();
    if (finished_) {
        return std::nullopt;
    }
    const std::int32_t w = forms::roundToInt32(width_);
    const std::int32_t h = forms::roundToInt32(height_);
    ySpeed_ = ySpeed_ + 1;
    left_ = forms::roundToInt32(static_cast<double>(left_) + static_cast<double>(xSpeed_));
    top_ = forms::roundToInt32(static_cast<double>(top_) + static_cast<double>(ySpeed_));

    // The spout line: 32 pixels below the figure's top edge.
    const double ty = engine_.twipsPerPixelY();
    const double spoutTop = spout_.top();
    if (static_cast<double>(top_) > spoutTop + 32 * ty && !emerged_) {
        top_ = forms::roundToInt32(32 * ty + spoutTop);
        left_ = forms::roundToInt32(spout_.left());
        ySpeed_ = -6;
        emerged_ = true;
    }

    if (top_ > floorLine()) {
        finished_ = true;
        counts_.dropletFinished();
    }

    engine_.pumpMessages();

    const double tx = engine_.twipsPerPixelX();
    std::optional<forms::Rect> result;
    if (emerged_) {
        const double x = left_;
        const double y = top_;
        result = forms::Rect{
            forms::twipsToPixels(x, static_cast<float>(tx)), forms::twipsToPixels(y, static_cast<float>(ty)),
            forms::twipsToPixels(x + w, static_cast<float>(tx)), forms::twipsToPixels(y + h, static_cast<float>(ty))};
    }

    engine_.pumpMessages();
    return result;
}

}  // namespace wiblet
