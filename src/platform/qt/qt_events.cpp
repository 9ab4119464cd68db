// Timers, message pumping and the message loop of the Qt backend, and the relay of Qt's events
// into forms::Input. See qt_events.h.
#include "qt_events.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimerEvent>

#include "qt_desktop.h"

namespace wiblet::qt {

namespace {

int buttonBits(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons.testFlag(Qt::LeftButton)) {
        bits |= forms::kLeftButton;
    }
    if (buttons.testFlag(Qt::RightButton)) {
        bits |= forms::kRightButton;
    }
    if (buttons.testFlag(Qt::MiddleButton)) {
        bits |= forms::kMiddleButton;
    }
    return bits;
}

int shiftBits(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        bits |= forms::kShiftKey;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        bits |= forms::kControlKey;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        bits |= forms::kAltKey;
    }
    return bits;
}

forms::MouseEvent mouseEvent(int buttons, const QMouseEvent& event)
{
    // Whole window pixels: the pixel the pointer is in, also where the position has a fraction.
    const QPointF at = event.position();
    return forms::MouseEvent{buttons, shiftBits(event.modifiers()), static_cast<int>(std::floor(at.x())),
                             static_cast<int>(std::floor(at.y()))};
}

}  // namespace

// --- InputRelay -------------------------------------------------------------------------------

template <class Call> void InputRelay::deliver(Call&& call)
{
    if (input_ == nullptr || failed_) {
        return;
    }
    try {
        std::forward<Call>(call)(*input_);
    } catch (...) {
        failed_ = true;
        if (!pending_) {
            pending_ = std::current_exception();
        }
        // Every loop, innermost first; each one's owner rethrows once its exec has returned, and
        // the exception then unwinds through the handlers of the loops around it.
        const std::vector<const std::function<void()>*> exits = loopExits_;
        for (auto it = exits.rbegin(); it != exits.rend(); ++it) {
            (**it)();
        }
    }
}

void InputRelay::timerTick(forms::TimerId timer)
{
    deliver([timer](forms::Input& input) { input.timerTick(timer); });
}

void InputRelay::mousePress(forms::WindowId window, const QMouseEvent& event)
{
    const int button = buttonBits(event.button());
    if (button == 0) {
        return;
    }
    deliver([window, press = mouseEvent(button, event)](forms::Input& input) { input.mousePress(window, press); });
}

void InputRelay::mouseMove(forms::WindowId window, const QMouseEvent& event)
{
    deliver([window, move = mouseEvent(buttonBits(event.buttons()), event)](forms::Input& input) {
        input.mouseMove(window, move);
    });
}

void InputRelay::closeRequested(forms::WindowId window)
{
    deliver([window](forms::Input& input) { input.closeRequested(window); });
}

void InputRelay::sessionEnding()
{
    deliver([](forms::Input& input) { input.sessionEnding(); });
}

void InputRelay::monitorsChanged()
{
    deliver([](forms::Input& input) { input.monitorsChanged(); });
}

void InputRelay::run(const std::function<void()>& call)
{
    if (call) {
        deliver([&call](forms::Input& /*input*/) { call(); });
    }
}

void InputRelay::rethrowPending()
{
    if (pending_) {
        std::rethrow_exception(std::exchange(pending_, nullptr));
    }
}

InputRelay::QuitOnFailure::QuitOnFailure(InputRelay& relay, std::function<void()> quit)
    : relay_(relay), quit_(std::move(quit))
{
    relay_.loopExits_.push_back(&quit_);
}

InputRelay::QuitOnFailure::~QuitOnFailure()
{
    auto& exits = relay_.loopExits_;
    exits.erase(std::remove(exits.begin(), exits.end(), &quit_), exits.end());
}

// --- TimerHost --------------------------------------------------------------------------------

TimerHost::~TimerHost()
{
    for (const auto& [id, timer] : timers_) {
        killTimer(timer.qtTimer);
    }
}

int TimerHost::startQtTimer(int ms)
{
    // NOTE: a Qt timer of 0 ms fires on every pass of the loop, which would spin the CPU.
    return startTimer(std::max(1, ms), Qt::PreciseTimer);
}

forms::TimerId TimerHost::add(int qtTimer, int intervalMs, bool waitingForFirst)
{
    if (qtTimer == 0) {
        return 0;
    }
    const forms::TimerId id = timers_.insert(Timer{qtTimer, intervalMs, waitingForFirst});
    byQtTimer_[qtTimer] = id;
    return id;
}

forms::TimerId TimerHost::start(int intervalMs)
{
    return add(startQtTimer(intervalMs), intervalMs, false);
}

forms::TimerId TimerHost::startAfter(int intervalMs, int firstDelayMs)
{
    if (firstDelayMs >= intervalMs) {
        return start(intervalMs);
    }
    return add(startQtTimer(firstDelayMs), intervalMs, true);
}

void TimerHost::stop(forms::TimerId timer)
{
    if (const std::optional<Timer> stopped = timers_.take(timer)) {
        killTimer(stopped->qtTimer);
        byQtTimer_.erase(stopped->qtTimer);
    }
}

void TimerHost::timerEvent(QTimerEvent* event)
{
    const auto it = byQtTimer_.find(event->timerId());
    if (it == byQtTimer_.end()) {
        return;
    }
    const forms::TimerId id = it->second;
    Timer* timer = timers_.find(id);
    if (timer != nullptr && timer->waitingForFirst) {
        // The first delay has run out: from this tick on, one every interval.
        killTimer(timer->qtTimer);
        byQtTimer_.erase(it);
        timer->waitingForFirst = false;
        timer->qtTimer = startQtTimer(timer->intervalMs);
        if (timer->qtTimer != 0) {
            byQtTimer_[timer->qtTimer] = id;
        } else {
            // Qt has no timer left to give: this tick is the last.
            static_cast<void>(timers_.take(id));
        }
    }
    relay_.timerTick(id);
}

// --- the Desktop's time and message methods ---------------------------------------------------

forms::TimerId QtDesktop::startTimer(int intervalMs)
{
    return timers_.start(intervalMs);
}

forms::TimerId QtDesktop::startTimerAfter(int intervalMs, int firstDelayMs)
{
    return timers_.startAfter(intervalMs, firstDelayMs);
}

void QtDesktop::stopTimer(forms::TimerId timer)
{
    timers_.stop(timer);
}

void QtDesktop::pumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    relay_.rethrowPending();
}

void QtDesktop::runMessageLoop()
{
    // NOTE: a loop of the backend's own rather than QApplication::exec: it can be ended alone, as
    // every other modal loop is, where QCoreApplication::exit would also make each loop started
    // afterwards (the message box that reports the failure) return at once.
    QEventLoop loop;
    const InputRelay::QuitOnFailure quit(relay_, [&loop] { loop.exit(1); });
    if (!relay_.failed()) {
        loop.exec();
    }
    relay_.rethrowPending();
}

}  // namespace wiblet::qt
