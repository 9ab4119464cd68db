// The stream overlay: a window over the stream's monitor cut every frame to the squares of its
// droplets, the figure's shiver while the stream runs thin, and the restart of a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "forms/form.h"
#include "stream/droplet.h"

namespace wiblet {

class AboutBox;
class DropletCounts;

class StreamOverlay : public forms::Form {
public:
    StreamOverlay(forms::Engine& engine, DropletCounts& counts, forms::Form& figure, const AboutBox& about);

    // Replaces the droplets with `count` new ones (none when count is below 1).
    void makeDroplets(std::int32_t count);
    // The first stream, at the end of start-up: a restart without the unload.
    void startFirstStream();
    // Unloads the overlay and starts a new stream of the configured amount (80 when unset).
    void restartStream();

    // The about box has closed: frames that waited for it go on, on their old phase.
    void resumeFrames() { frameTimer_.resume(); }

    // What a close request on the overlay does (the program decides: it ends).
    void setOnCloseRequest(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    using DropletList = std::vector<Droplet>;
    // The droplets of the current stream, in the order of creation.
    [[nodiscard]] const DropletList& droplets() const { return *droplets_; }
    [[nodiscard]] std::int32_t shiverStep() const { return shiverStep_; }
    [[nodiscard]] const forms::Timer& frameTimer() const { return frameTimer_; }
    [[nodiscard]] const forms::Timer& shiverTimer() const { return shiverTimer_; }
    // The monitor the stream runs on: the one under the spout when its window was made.
    [[nodiscard]] std::optional<forms::Monitor> monitor() const { return monitor_; }

protected:
    // Covers the stream's monitor.
    void onLoad() override;
    void onCloseRequest() override;

private:
    void makeStream();
    // Every 50 ms while the window exists: advance every droplet and cut the window to the squares.
    void onFrame();
    // Every 50 ms while the figure shivers: up, down, up, down, then stop.
    void onShiverTick();

    DropletCounts& counts_;
    forms::Form& figure_;
    const AboutBox& about_;
    DropletSurroundings surroundings_;
    forms::Timer frameTimer_;
    forms::Timer shiverTimer_;
    // A frame holds its own reference, so a restart inside the frame never frees a droplet under it.
    std::shared_ptr<DropletList> droplets_ = std::make_shared<DropletList>();
    // The frame's shown squares; kept between frames so that a frame allocates nothing for them.
    std::vector<forms::Rect> squares_;
    std::optional<forms::Monitor> monitor_;
    std::int32_t shiverStep_ = 0;
    // Counts the streams made, so a frame can tell that a restart ran inside it.
    std::uint64_t generation_ = 0;
    std::function<void()> onClose_;
};

}  // namespace wiblet
