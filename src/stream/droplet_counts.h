// How many droplets a stream has: the amount the user configured and, of the current stream, the
// droplets that are still falling.
#pragma once

#include <algorithm>
#include <cstdint>

namespace wiblet {

// Droplets a stream makes at most, whatever count it is asked for: far beyond any amount the
// menu offers, low enough that one frame stays a small part of its 50 ms.
inline constexpr std::int32_t kMaxDroplets = 2000;

class DropletCounts {
public:
    // The configured droplet count (the menu's amount or the command line's number); 0 or less
    // means unset.
    [[nodiscard]] std::int32_t amount() const { return amount_; }
    void setAmount(std::int32_t amount) { amount_ = amount; }

    // The size of a new stream: the amount, 80 when unset, at most kMaxDroplets. It is also the
    // number of droplets falling from then on.
    std::int32_t beginStream()
    {
        falling_ = amount_ > 0 ? std::min(amount_, kMaxDroplets) : 80;
        return falling_;
    }
    // The droplets of the current stream that have not finished.
    [[nodiscard]] std::int32_t falling() const { return falling_; }
    // A droplet passed the floor.
    void dropletFinished() { --falling_; }

private:
    std::int32_t amount_ = 0;
    std::int32_t falling_ = 0;
};

}  // namespace wiblet
