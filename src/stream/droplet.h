// One droplet of the stream: a hidden flight from the figure's top edge, then the shown fall from
// the spout to the floor of the work area.
#pragma once

#include <cstdint>
#include <optional>

#include "forms/engine.h"
#include "forms/region.h"

namespace wiblet::forms {
class Form;
}  // namespace wiblet::forms

namespace wiblet {

class DropletCounts;

// What every droplet's step reads besides its own state: the engine (the random stir, the pumps,
// the twips), the spout it comes out of (the figure window), the floor line, and the counts its
// finish goes to. A stream of droplets shares one.
class DropletSurroundings {
public:
    DropletSurroundings(forms::Engine& engine, forms::Form& spout, DropletCounts& counts)
        : engine_(engine), spout_(spout), counts_(counts)
    {
    }

    [[nodiscard]] forms::Engine& engine() { return engine_; }
    [[nodiscard]] DropletCounts& counts() { return counts_; }
    // The monitor the droplets fall on: the floor is the bottom of its work area. It stays the
    // stream's while it is there as it was (its work area may change); without one, the primary.
    void fallOn(const forms::Monitor& monitor)
    {
        monitor_ = monitor;
        generation_ = 0;
    }
    // The spout's top-left corner in twips, and the floor line in twips from the top of the
    // screen (the bottom edge of the monitor's work area), as they are now.
    [[nodiscard]] double spoutLeft() { return fresh().spoutLeft; }
    [[nodiscard]] double spoutTop() { return fresh().spoutTop; }
    [[nodiscard]] std::int32_t floorLine() { return fresh().floorLine; }
    // The floor in screen pixels: the first row below the work area, where a panel may stand.
    [[nodiscard]] std::int32_t floorPixels() { return fresh().floorPixels; }

private:
    struct Places {
        double spoutLeft = 0;
        double spoutTop = 0;
        std::int32_t floorLine = 0;
        std::int32_t floorPixels = 0;
    };
    // NOTE: every step of every droplet asks for these, and they can change only when the
    // engine's event count moves on, so they are read again only then (inline: nearly every
    // call finds them current).
    const Places& fresh()
    {
        if (generation_ != engine_.eventGeneration()) {
            readPlaces();
        }
        return places_;
    }
    void readPlaces();

    forms::Engine& engine_;
    forms::Form& spout_;
    DropletCounts& counts_;
    std::optional<forms::Monitor> monitor_;
    Places places_;
    std::uint64_t generation_ = 0;
};

// A droplet is a small value (a stream of thousands is stepped in every frame, and most of a
// step's cost is fetching the droplets from memory); what it moves through is given to each call.
class Droplet {
public:
    // The square's size in twips.
    void setSize(float width, float height)
    {
        width_ = width;
        height_ = height;
    }
    // The start point, in twips; clears emerged and finished.
    void placeAt(forms::Engine& engine, double left, double top);
    // The launch, in twips per frame (vertical negative: upwards).
    void launch(forms::Engine& engine, double xSpeed, double ySpeed);
    // One frame: the droplet's square in screen pixels while it is shown, nothing otherwise.
    // Pumps messages twice unless the droplet is finished.
    std::optional<forms::Rect> step(DropletSurroundings& around);

    [[nodiscard]] float width() const { return width_; }
    [[nodiscard]] float height() const { return height_; }
    [[nodiscard]] std::int32_t left() const { return left_; }
    [[nodiscard]] std::int32_t top() const { return top_; }
    [[nodiscard]] float xSpeed() const { return xSpeed_; }
    [[nodiscard]] float ySpeed() const { return ySpeed_; }
    [[nodiscard]] bool isEmerged() const { return emerged_; }
    [[nodiscard]] bool isFinished() const { return finished_; }

private:
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    float xSpeed_ = 0;
    float ySpeed_ = 0;
    float width_ = 0;
    float height_ = 0;
    bool emerged_ = false;
    bool finished_ = false;
};

}  // namespace wiblet
