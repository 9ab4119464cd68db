// Keeps message pumping from costing more than the work it interleaves with.
//
// The stream pumps pending messages twice per droplet, hundreds of times a frame, and a pump
// costs the window system a round trip even when nothing is pending. A pump that comes within
// a moment of the last one finds nothing new worth a round trip, so the engine skips it: input
// still waits at most that moment longer. A desktop that pumps for nothing (the simulated one)
// asks for no quiet time, and then every pump runs.
#pragma once

#include <chrono>

namespace wiblet::forms {

class PumpThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kQuiet = std::chrono::microseconds(1000);

    explicit PumpThrottle(Clock::duration quiet = kQuiet) : quiet_(quiet) {}

    // True when a pump should really run now; it then counts as the last pump.
    bool due()
    {
        if (quiet_ <= Clock::duration::zero()) {
            return true;
        }
        // NOTE: reading the clock is most of what a skipped pump costs; pumps come in runs a
        // fraction of a microsecond apart, so only every few of them need the time.
        if (++sinceLook_ < kLookEvery) {
            return false;
        }
        sinceLook_ = 0;
        const Clock::time_point now = Clock::now();
        if (now - last_ < quiet_) {
            return false;
        }
        last_ = now;
        return true;
    }

private:
    static constexpr int kLookEvery = 8;

    Clock::duration quiet_;
    int sinceLook_ = kLookEvery - 1;  // the first pump looks
    Clock::time_point last_{};
};

}  // namespace wiblet::forms
