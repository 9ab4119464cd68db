/*
 * Steps one droplet through its flight and yields the pixel square to draw for each frame. A
 * droplet needs setSize, placeAt and launch before step is called once per frame. Each step takes
 * the spout and floor from the shared DropletSurroundings, whose cache readPlaces refills, and
 * reports a finish to the shared counts.
 */
#include "stream/droplet.h"

#include "forms/form.h"
#include "forms/numbers.h"
#include "stream/droplet_counts.h"

namespace wiblet {

void DropletSurroundings::readPlaces()
{
    places_.spoutLeft = spout_.left();
    places_.spoutTop = spout_.top();
    const std::vector<forms::Monitor>& monitors = engine_.monitors();
    // The first monitor serves until fallOn has named one, so the list must not be empty.
    std::int32_t floorPixels = monitors.front().workArea.bottom;
    if (monitor_) {
        // The stream's monitor as it is now; one that has gone or moved leaves the floor where it was.
        for (const forms::Monitor& monitor : monitors) {
            if (monitor.bounds == monitor_->bounds) {
                monitor_->workArea = monitor.workArea;
                break;
            }
        }
        floorPixels = monitor_->workArea.bottom;
    }
    places_.floorLine = forms::roundToInt32(static_cast<double>(engine_.twipsPerPixelY()) * floorPixels);
    places_.floorPixels = floorPixels;
    // Read last: the spout's first read may load its window, which moves the count on.
    generation_ = engine_.eventGeneration();
}

void Droplet::placeAt(forms::Engine& engine, double left, double top)
{
    engine.stirRandom();
    left_ = forms::roundToInt32(left);
    top_ = forms::roundToInt32(top);
    emerged_ = false;
    finished_ = false;
}

// Leaves finished_ alone: a finished droplet moves again only after placeAt.
void Droplet::launch(forms::Engine& engine, double xSpeed, double ySpeed)
{
    engine.stirRandom();
    ySpeed_ = static_cast<float>(ySpeed);
    xSpeed_ = static_cast<float>(xSpeed);
    emerged_ = false;
}

std::optional<forms::Rect> Droplet::step(DropletSurroundings& around)
{
    forms::Engine& engine = around.engine();
    engine.stirRandom();
    if (finished_) {
        return std::nullopt;
    }
    // Speed grows before the move: launched at -6, a droplet moves -5, -4 and so on, turning after
    // 15 twips.
    ySpeed_ = ySpeed_ + 1;
    left_ = forms::roundToInt32(static_cast<double>(left_) + static_cast<double>(xSpeed_));
    top_ = forms::roundToInt32(static_cast<double>(top_) + static_cast<double>(ySpeed_));

    // The spout line: 32 pixels below the figure's top edge.
    const double ty = engine.twipsPerPixelY();
    const double spoutTop = around.spoutTop();
    // Without the emerged_ test, a falling droplet would be put back at the spout again and again.
    if (static_cast<double>(top_) > spoutTop + 32 * ty && !emerged_) {
        top_ = forms::roundToInt32(32 * ty + spoutTop);
        left_ = forms::roundToInt32(around.spoutLeft());
        ySpeed_ = -6;
        emerged_ = true;
    }

    // The finishing step still returns its square; later steps leave early, so the count drops
    // once per droplet.
    if (top_ > around.floorLine()) {
        finished_ = true;
        around.counts().dropletFinished();
    }

    // Handlers run here may restart the stream, so the caller must keep this droplet's storage
    // alive.
    engine.pumpMessages();

    std::optional<forms::Rect> result;
    if (emerged_) {
        const auto tx = static_cast<float>(engine.twipsPerPixelX());
        const auto fy = static_cast<float>(ty);
        const double x = left_;
        const double y = top_;
        const std::int32_t w = forms::roundToInt32(width_);
        const std::int32_t h = forms::roundToInt32(height_);
        result = forms::Rect{forms::twipsToPixels(x, tx), forms::twipsToPixels(y, fy), forms::twipsToPixels(x + w, tx),
                             forms::twipsToPixels(y + h, fy)};
    }

    engine.pumpMessages();
    return result;
}

}  // namespace wiblet
