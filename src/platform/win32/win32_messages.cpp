// Timers and the message loop of the Win32 backend.
//
// Every timer is a SetTimer id on the hidden message-only timer window; its WM_TIMER is looked
// up by id on each tick, so a timer stopped (or replaced) from inside any callback is simply not
// found any more. A tick that arrives while the same callback is still running further up the
// stack (its callback pumps messages) is dropped: a callback never runs nested inside itself.
#include "platform/win32/win32_desktop.h"

#include <algorithm>
#include <utility>

namespace win32 {

forms::TimerId Win32Desktop::startTimer(int intervalMs, std::function<void()> onTick)
{
    const forms::TimerId id = nextTimerId_++;
    const auto interval = static_cast<UINT>(std::max(intervalMs, 1));
    if (SetTimer(timerWindow_.get(), id, interval, nullptr) == 0) {
        return 0;
    }
    timers_[id] = Timer{std::make_shared<const std::function<void()>>(std::move(onTick)), false};
    return id;
}

void Win32Desktop::stopTimer(forms::TimerId timer)
{
    const auto found = timers_.find(timer);
    if (found == timers_.end()) {
        return;
    }
    KillTimer(timerWindow_.get(), timer);
    // A callback that stops its own timer keeps running on its own copy of the function.
    timers_.erase(found);
}

void Win32Desktop::onTimer(forms::TimerId timer)
{
    const auto found = timers_.find(timer);
    if (found == timers_.end()) {
        // NOTE: a WM_TIMER already queued when its timer was killed can still arrive.
        KillTimer(timerWindow_.get(), timer);
        return;
    }
    if (found->second.running) {
        return;
    }
    found->second.running = true;
    // Shared, so that stopping the timer from inside its own callback does not free the function
    // that is running.
    const std::shared_ptr<const std::function<void()>> onTick = found->second.onTick;
    try {
        if (*onTick) {
            (*onTick)();
        }
    } catch (...) {
        keepCurrentException();
    }
    // Looked up again: the callback may have stopped this timer or started others.
    if (const auto still = timers_.find(timer); still != timers_.end()) {
        still->second.running = false;
    }
}

void Win32Desktop::pumpMessages()
{
    if (!pumpThrottle_.due()) {
        return;
    }
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (message.message == WM_QUIT) {
            // The loop further out must still see it and end.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        rethrowPending();
    }
}

void Win32Desktop::runMessageLoop()
{
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            return;  // WM_QUIT, or a broken queue: either way nothing more will arrive
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        rethrowPending();
    }
}

}  // namespace win32
