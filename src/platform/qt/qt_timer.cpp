// Timers, message pumping and the message loop of the Qt backend.
#include "qt_timer.h"

#include <algorithm>

#include <QApplication>
#include <QTimerEvent>

#include "qt_desktop.h"

namespace platform_qt {

TimerHost::~TimerHost()
{
    for (const auto& [id, entry] : byId_) {
        killTimer(entry->qtTimer);
    }
}

forms::TimerId TimerHost::start(int intervalMs, std::function<void()> onTick)
{
    // NOTE: a Qt timer of 0 ms fires on every pass of the loop, which would spin the CPU.
    const int qtTimer = startTimer(std::max(1, intervalMs), Qt::CoarseTimer);
    if (qtTimer == 0) {
        return 0;
    }
    do {
        ++lastId_;
    } while (lastId_ == 0 || byId_.contains(lastId_));
    auto entry = std::make_shared<Entry>();
    entry->qtTimer = qtTimer;
    entry->onTick = std::move(onTick);
    byId_.emplace(lastId_, std::move(entry));
    byQtTimer_.emplace(qtTimer, lastId_);
    return lastId_;
}

void TimerHost::stop(forms::TimerId timer)
{
    const auto it = byId_.find(timer);
    if (it == byId_.end()) {
        return;
    }
    killTimer(it->second->qtTimer);
    byQtTimer_.erase(it->second->qtTimer);
    // A callback that is running now keeps its entry (and its captures) alive: see timerEvent.
    byId_.erase(it);
}

void TimerHost::timerEvent(QTimerEvent* event)
{
    const auto qt = byQtTimer_.find(event->timerId());
    if (qt == byQtTimer_.end()) {
        return;
    }
    const std::shared_ptr<Entry> entry = byId_.at(qt->second);
    // A tick that comes while the callback still runs (it pumps messages) is dropped.
    if (entry->running) {
        return;
    }
    entry->running = true;
    try {
        entry->onTick();
    } catch (...) {
        entry->running = false;
        throw;
    }
    entry->running = false;
}

// --- the Desktop's time and message methods ---------------------------------------------------

forms::TimerId QtDesktop::startTimer(int intervalMs, std::function<void()> onTick)
{
    return timers_->start(intervalMs, std::move(onTick));
}

void QtDesktop::stopTimer(forms::TimerId timer)
{
    timers_->stop(timer);
}

void QtDesktop::pumpMessages()
{
    if (pumpThrottle_.due()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void QtDesktop::runMessageLoop()
{
    QApplication::exec();
}

}  // namespace platform_qt
