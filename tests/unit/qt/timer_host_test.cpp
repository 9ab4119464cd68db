// The Qt backend's timers as Qt holds them: a resumed timer's first tick comes after its own delay,
// and from that tick on Qt runs it at its full interval. Ticks are handed to the host as Qt's loop
// would hand them, so nothing here waits on the clock.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>

#include <vector>

#include "qt_events.h"

namespace wiblet::qt {
namespace {

// Counts the ticks that reach the system.
class TickCounter final : public forms::Input {
public:
    void timerTick(forms::TimerId timer) override { ticks.push_back(timer); }
    void mousePress(forms::WindowId /*window*/, const forms::MouseEvent& /*event*/) override {}
    void mouseMove(forms::WindowId /*window*/, const forms::MouseEvent& /*event*/) override {}
    void closeRequested(forms::WindowId /*window*/) override {}
    void sessionEnding() override {}
    void monitorsChanged() override {}

    std::vector<forms::TimerId> ticks;
};

class TimerHostTest : public ::testing::Test {
protected:
    TimerHostTest() { relay.attach(counter); }

    // The Qt timers the host runs now.
    [[nodiscard]] QList<QAbstractEventDispatcher::TimerInfo> qtTimers()
    {
        return QAbstractEventDispatcher::instance()->registeredTimers(&host);
    }
    // Qt's loop hands the host a tick of its only timer.
    void tickTheQtTimer()
    {
        const auto running = qtTimers();
        ASSERT_EQ(running.size(), 1);
        QTimerEvent event(running.front().timerId);
        QCoreApplication::sendEvent(&host, &event);
    }

    int argc = 1;
    char name[8] = "tests";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    TickCounter counter;
    InputRelay relay;
    TimerHost host{relay};
};

TEST_F(TimerHostTest, ResumedTimerRunsAtItsFullIntervalFromItsFirstTickOn)
{
    const forms::TimerId timer = host.startAfter(500, 30);
    ASSERT_NE(timer, 0U);
    ASSERT_EQ(qtTimers().size(), 1);
    EXPECT_EQ(qtTimers().front().interval, 30);

    tickTheQtTimer();
    EXPECT_EQ(counter.ticks, std::vector<forms::TimerId>{timer});
    ASSERT_EQ(qtTimers().size(), 1);
    EXPECT_EQ(qtTimers().front().interval, 500);
    EXPECT_EQ(qtTimers().front().timerType, Qt::PreciseTimer);

    // The next ticks keep that interval and the system's id; stopping ends the Qt timer it now runs on.
    tickTheQtTimer();
    EXPECT_EQ(counter.ticks, (std::vector<forms::TimerId>{timer, timer}));
    ASSERT_EQ(qtTimers().size(), 1);
    EXPECT_EQ(qtTimers().front().interval, 500);
    host.stop(timer);
    EXPECT_TRUE(qtTimers().empty());
}

}  // namespace
}  // namespace wiblet::qt
