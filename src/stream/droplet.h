// One droplet of the stream: a hidden flight from the figure's top edge, then the shown fall from
// the spout to the floor of the work area.
#pragma once

#include <cstdint>
#include <optional>

#include "forms/region.h"

namespace wiblet::forms {
class Engine;
class Form;
}  // namespace wiblet::forms

namespace wiblet {

class DropletCounts;

class Droplet {
public:
    // `spout` is the figure window, read for its place whenever the droplet needs it.
    Droplet(forms::Engine& engine, forms::Form& spout, DropletCounts& counts)
        : engine_(engine), spout_(spout), counts_(counts)
    {
    }

    // The square's size in twips.
    void setSize(float width, float height)
    {
        width_ = width;
        height_ = height;
    }
    // The start point, in twips; clears emerged and finished.
    void placeAt(double left, double top);
    // The launch, in twips per frame (vertical negative: upwards).
    void launch(double xSpeed, double ySpeed);
    // One frame: the droplet's square in screen pixels while it is shown, nothing otherwise.
    // Pumps messages twice unless the droplet is finished.
    std::optional<forms::Rect> step();

    [[nodiscard]] float width() const { return width_; }
    [[nodiscard]] float height() const { return height_; }
    [[nodiscard]] std::int32_t left() const { return left_; }
    [[nodiscard]] std::int32_t top() const { return top_; }
    [[nodiscard]] float xSpeed() const { return xSpeed_; }
    [[nodiscard]] float ySpeed() const { return ySpeed_; }
    [[nodiscard]] bool isEmerged() const { return emerged_; }
    [[nodiscard]] bool isFinished() const { return finished_; }

private:
    // The floor line in twips from the top of the screen, worked out afresh on every call: the
    // client height of a maximised window plus one caption.
    std::int32_t floorLine();

    forms::Engine& engine_;
    forms::Form& spout_;
    DropletCounts& counts_;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    float xSpeed_ = 0;
    float ySpeed_ = 0;
    bool emerged_ = false;
    bool finished_ = false;
    float width_ = 0;
    float height_ = 0;
};

}  // namespace wiblet
