// Which pumps the engine really runs on a desktop that asks for a quiet time: never two within it,
// and never one soon after the platform's loop looked at what is pending, yet always one soon
// after the quiet time has passed.
#include <gtest/gtest.h>

#include <chrono>

#include "forms/pump_throttle.h"

namespace wiblet::test {
namespace {

using forms::PumpThrottle;
using namespace std::chrono_literals;

PumpThrottle::Clock::time_point fakeNow;

PumpThrottle::Clock::time_point readFakeClock()
{
    return fakeNow;
}

class PumpThrottleTest : public ::testing::Test {
protected:
    void SetUp() override { fakeNow = PumpThrottle::Clock::time_point(10s); }

    // Pumps asked for at this very moment, and how many of them run.
    static int runsOf(PumpThrottle& throttle, int asks)
    {
        int runs = 0;
        for (int i = 0; i < asks; ++i) {
            runs += throttle.due() ? 1 : 0;
        }
        return runs;
    }
    // How many asks it takes, at this very moment, until one runs (0: none of `limit` did).
    static int asksUntilRun(PumpThrottle& throttle, int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            if (throttle.due()) {
                return i;
            }
        }
        return 0;
    }

    PumpThrottle throttle{1ms, &readFakeClock};
};

TEST_F(PumpThrottleTest, FirstPumpRunsAndNoOtherWithinTheQuietTime)
{
    EXPECT_TRUE(throttle.due());
    EXPECT_EQ(runsOf(throttle, 1000), 0);
    fakeNow += 999us;
    EXPECT_EQ(runsOf(throttle, 1000), 0);
}

TEST_F(PumpThrottleTest, APumpRunsSoonAfterTheQuietTime)
{
    ASSERT_TRUE(throttle.due());
    static_cast<void>(runsOf(throttle, 5));  // part of a run of skipped pumps
    fakeNow += 1ms;
    const int asks = asksUntilRun(throttle, 1000);
    EXPECT_GE(asks, 1);
    EXPECT_LE(asks, PumpThrottle::kLookEvery);
    EXPECT_EQ(runsOf(throttle, 1000), 0);  // and it counts as the last pump
}

TEST_F(PumpThrottleTest, TheLoopLookingAtWhatIsPendingCountsAsAPump)
{
    fakeNow += 5s;
    throttle.loopRan();
    EXPECT_EQ(runsOf(throttle, 1000), 0);  // a handler's pumps right after the event are skipped
    fakeNow += 1ms;
    const int asks = asksUntilRun(throttle, 1000);
    EXPECT_GE(asks, 1);
    EXPECT_LE(asks, PumpThrottle::kLookEvery);
}

TEST(PumpThrottleWithoutQuietTime, EveryPumpRuns)
{
    PumpThrottle throttle(PumpThrottle::Clock::duration::zero(), &readFakeClock);
    throttle.loopRan();
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(throttle.due()) << i;
    }
}

}  // namespace
}  // namespace wiblet::test
