// Periodic timers of the Qt backend, fired from the event loop. Private to the Qt backend.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <QObject>

#include "forms/desktop.h"

class QTimerEvent;

namespace platform_qt {

// One QObject serves all timers: a callback may stop or start timers, its own included, and
// destroy windows while it runs, and no Qt object is ever deleted under its own event.
class TimerHost final : public QObject {
public:
    TimerHost() = default;
    ~TimerHost() override;
    TimerHost(const TimerHost&) = delete;
    TimerHost& operator=(const TimerHost&) = delete;
    TimerHost(TimerHost&&) = delete;
    TimerHost& operator=(TimerHost&&) = delete;

    // 0 when Qt could not start a timer.
    forms::TimerId start(int intervalMs, std::function<void()> onTick);
    // Unknown ids are ignored.
    void stop(forms::TimerId timer);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        int qtTimer = 0;
        std::function<void()> onTick;
        bool running = false;
    };

    std::unordered_map<forms::TimerId, std::shared_ptr<Entry>> byId_;
    std::unordered_map<int, forms::TimerId> byQtTimer_;
    forms::TimerId lastId_ = 0;
};

}  // namespace platform_qt
