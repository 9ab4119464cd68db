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
    using Now = Clock::time_point (*)();
    static constexpr Clock::duration kQuiet = std::chrono::microseconds(1000);
    // A skipped pump reads the clock only once in this many: pumps come in runs a fraction of a
    // microsecond apart, and reading the clock is most of what a skipped pump costs.
    static constexpr int kLookEvery = 32;

    // `now` reads the clock (tests give one of their own).
    explicit PumpThrottle(Clock::duration quiet = kQuiet, Now now = &Clock::now) : quiet_(quiet), now_(now) {}

    // The platform's loop is delivering an event, so it has just looked at what is pending: that
    // counts as a pump, and pumps early in the handler are skipped too (input then waits at most
    // the quiet time longer, as for any skipped pump).
    void loopRan()
    {
        if (quiet_ > Clock::duration::zero()) {
            last_ = now_();
            sinceLook_ = kLookEvery - 1;
        }
    }

    // True when a pump should really run now; it then counts as the last pump.
    bool due()
    {
        if (quiet_ <= Clock::duration::zero()) {
            return true;
        }
        if (++sinceLook_ < kLookEvery) {
            return false;
        }
        sinceLook_ = 0;
        const Clock::time_point now = now_();
        if (now - last_ < quiet_) {
            return false;
        }
        last_ = now;
        return true;
    }

private:
    Clock::duration quiet_;
    Now now_;
    int sinceLook_ = kLookEvery - 1;  // the first pump looks
    Clock::time_point last_{};
};

}  // namespace wiblet::forms
