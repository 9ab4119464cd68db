// Qt's events into forms::Input, and the modal loops they run in. Private to the Qt backend.
//
// InputRelay is the one door from Qt's event handlers to the system: timer ticks, mouse presses
// and moves, close requests, the end of the session, and the calls of the system's own that a
// dialog makes (onShown). Whatever such a call throws must not cross Qt's event loop: the relay
// keeps the first exception, ends every modal loop that is running, lets nothing more through,
// and the backend rethrows it where its own code regains control (after processEvents, after a
// loop's exec).
//
// TimerHost serves all timers of the backend from one QObject, by id, through the relay.
// NOTE: its timers are Qt's precise ones: each tick of a repeating precise timer is due one
// interval after the last one was due, so a timer keeps the phase it was started on, which is
// what the engine counts on when it resumes a paused timer. A coarse timer is moved by up to a
// twentieth of its interval on every tick, towards round times of the clock.
#pragma once

#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "forms/desktop.h"
#include "forms/id_table.h"

class QMouseEvent;
class QTimerEvent;

namespace wiblet::qt {

class InputRelay {
public:
    InputRelay() = default;
    InputRelay(const InputRelay&) = delete;
    InputRelay& operator=(const InputRelay&) = delete;
    InputRelay(InputRelay&&) = delete;
    InputRelay& operator=(InputRelay&&) = delete;
    ~InputRelay() = default;

    // Where events go from now on; before this they are dropped.
    void attach(forms::Input& input) { input_ = &input; }

    void timerTick(forms::TimerId timer);
    // Presses of buttons other than the three the system knows are dropped.
    void mousePress(forms::WindowId window, const QMouseEvent& event);
    void mouseMove(forms::WindowId window, const QMouseEvent& event);
    void closeRequested(forms::WindowId window);
    void sessionEnding();
    void monitorsChanged();
    // A call of the system's own that runs inside a Qt loop, under the same rule.
    void run(const std::function<void()>& call);

    // True once a call has thrown: nothing reaches the system any more.
    [[nodiscard]] bool failed() const { return failed_; }
    // Rethrows what a call threw, once; nothing when none did.
    void rethrowPending();

    // Registers a modal loop's way out for as long as it lives, so that a call that throws inside
    // the loop ends it at once. Loops nest, and so do these.
    class QuitOnFailure {
    public:
        QuitOnFailure(InputRelay& relay, std::function<void()> quit);
        ~QuitOnFailure();
        QuitOnFailure(const QuitOnFailure&) = delete;
        QuitOnFailure& operator=(const QuitOnFailure&) = delete;
        QuitOnFailure(QuitOnFailure&&) = delete;
        QuitOnFailure& operator=(QuitOnFailure&&) = delete;

    private:
        InputRelay& relay_;
        std::function<void()> quit_;
    };

private:
    template <class Call> void deliver(Call&& call);

    forms::Input* input_ = nullptr;
    std::exception_ptr pending_;
    bool failed_ = false;
    std::vector<const std::function<void()>*> loopExits_;  // innermost last
};

class TimerHost final : public QObject {
public:
    explicit TimerHost(InputRelay& relay) : relay_(relay) {}
    ~TimerHost() override;
    TimerHost(const TimerHost&) = delete;
    TimerHost& operator=(const TimerHost&) = delete;
    TimerHost(TimerHost&&) = delete;
    TimerHost& operator=(TimerHost&&) = delete;

    // A tick every intervalMs; 0 when Qt could not start a timer.
    forms::TimerId start(int intervalMs);
    // The first tick after firstDelayMs, then one every intervalMs from that one on.
    forms::TimerId startAfter(int intervalMs, int firstDelayMs);
    // Unknown ids are ignored.
    void stop(forms::TimerId timer);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Timer {
        int qtTimer = 0;
        int intervalMs = 0;
        bool waitingForFirst = false;  // Qt's timer runs out the first delay, once
    };

    forms::TimerId add(int qtTimer, int intervalMs, bool waitingForFirst);
    int startQtTimer(int ms);

    InputRelay& relay_;
    forms::IdTable<Timer> timers_;                       // by our id
    std::unordered_map<int, forms::TimerId> byQtTimer_;  // by Qt's timer id
};

}  // namespace wiblet::qt
