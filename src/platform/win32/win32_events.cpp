// Events of the Win32 backend: timers, message pumping, the message loop, and the mouse, close
// and session messages turned into forms::Input calls.
//
// Every timer is a SetTimer id on the hidden message-only timer window; its WM_TIMER is looked
// up by id on each tick, so a timer stopped from inside any Input call is simply not found any
// more. Ticks nested inside one another are the engine's to guard, not the backend's.
#include "platform/win32/win32_desktop.h"

#include <algorithm>

namespace wiblet::win32 {

namespace {

// The shift keys held down as the portable side names them. NOTE: the mouse messages carry
// Shift and Ctrl but not Alt; the Alt key's state as of the message comes from GetKeyState.
int shiftState(WPARAM keys)
{
    int shift = 0;
    if ((keys & MK_SHIFT) != 0) {
        shift |= forms::kShiftKey;
    }
    if ((keys & MK_CONTROL) != 0) {
        shift |= forms::kControlKey;
    }
    if (GetKeyState(VK_MENU) < 0) {
        shift |= forms::kAltKey;
    }
    return shift;
}

int buttonsHeld(WPARAM keys)
{
    int buttons = 0;
    if ((keys & MK_LBUTTON) != 0) {
        buttons |= forms::kLeftButton;
    }
    if ((keys & MK_RBUTTON) != 0) {
        buttons |= forms::kRightButton;
    }
    if ((keys & MK_MBUTTON) != 0) {
        buttons |= forms::kMiddleButton;
    }
    return buttons;
}

// The client position of a mouse message: signed, since a captured mouse may be left of or above
// the window; the grid pixel that holds it. The system's windows have no frame, so client pixels
// are window pixels.
forms::MouseEvent mouseEvent(int buttons, WPARAM keys, LPARAM position, forms::DeviceScale scale)
{
    forms::MouseEvent event;
    event.buttons = buttons;
    event.shift = shiftState(keys);
    event.x = scale.pointToGrid(static_cast<short>(LOWORD(position)));
    event.y = scale.pointToGrid(static_cast<short>(HIWORD(position)));
    return event;
}

}  // namespace

bool Win32Desktop::handleWindowInput(forms::WindowId window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (input_ == nullptr) {
        // Not attached yet: the mouse does nothing, and a close request is still refused.
        return message == WM_CLOSE;
    }
    forms::Input& input = *input_;
    switch (message) {
    case WM_LBUTTONDOWN:
        deliver([&] { input.mousePress(window, mouseEvent(forms::kLeftButton, wParam, lParam, scale_)); });
        return true;
    case WM_RBUTTONDOWN:
        deliver([&] { input.mousePress(window, mouseEvent(forms::kRightButton, wParam, lParam, scale_)); });
        return true;
    case WM_MBUTTONDOWN:
        deliver([&] { input.mousePress(window, mouseEvent(forms::kMiddleButton, wParam, lParam, scale_)); });
        return true;
    case WM_MOUSEMOVE:
        deliver([&] { input.mouseMove(window, mouseEvent(buttonsHeld(wParam), wParam, lParam, scale_)); });
        return true;
    case WM_CLOSE:
        // Refused here (DefWindowProc would destroy the window); the portable side decides.
        deliver([&] { input.closeRequested(window); });
        return true;
    default:
        return false;
    }
}

void Win32Desktop::handleHiddenMessage(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_TIMER:
        // Every id the backend hands out fits a TimerId; a wider one is no timer of it.
        if (wParam == static_cast<WPARAM>(static_cast<forms::TimerId>(wParam))) {
            onTimer(static_cast<forms::TimerId>(wParam));
        }
        break;
    case WM_DISPLAYCHANGE:
        // A monitor came, went or changed its mode: the system brings the figure back onto one.
        metrics_.reset();
        if (input_ != nullptr) {
            forms::Input& input = *input_;
            deliver([&] { input.monitorsChanged(); });
        }
        break;
    case WM_SETTINGCHANGE:
        metrics_.reset();
        if (wParam == SPI_SETWORKAREA && input_ != nullptr) {
            forms::Input& input = *input_;
            deliver([&] { input.monitorsChanged(); });
        }
        break;
    case WM_ENDSESSION:
        // NOTE: every top-level window of the program hears it; this one alone passes it on, so
        // that the portable side hears it once.
        if (wParam != FALSE && input_ != nullptr) {
            forms::Input& input = *input_;
            deliver([&] { input.sessionEnding(); });
        }
        break;
    default:
        break;
    }
}

forms::TimerId Win32Desktop::startTimer(int intervalMs)
{
    return startTimerAfter(intervalMs, intervalMs);
}

forms::TimerId Win32Desktop::startTimerAfter(int intervalMs, int firstDelayMs)
{
    const UINT interval = static_cast<UINT>(std::max(intervalMs, 1));
    // A first delay outside 1 .. interval is held to it.
    const UINT firstDelay = static_cast<UINT>(std::clamp(firstDelayMs, 1, static_cast<int>(interval)));
    const Timer timer{interval, firstDelay != interval};
    const forms::TimerId id = timers_.insert(timer);
    if (SetTimer(timerWindow_.get(), id, firstDelay, nullptr) == 0) {
        timers_.take(id);
        return 0;
    }
    return id;
}

void Win32Desktop::stopTimer(forms::TimerId timer)
{
    if (timers_.take(timer)) {
        KillTimer(timerWindow_.get(), timer);
    }
}

void Win32Desktop::onTimer(forms::TimerId timer)
{
    Timer* const found = timers_.find(timer);
    if (found == nullptr) {
        // NOTE: a WM_TIMER already queued when its timer was killed can still arrive.
        KillTimer(timerWindow_.get(), timer);
        return;
    }
    if (found->firstDelayPending) {
        // The first tick came after the first delay: from now on the timer runs at its interval,
        // counted from this tick. SetTimer on the same id replaces the timer in place. Done
        // before the tick, which may stop the timer.
        found->firstDelayPending = false;
        if (SetTimer(timerWindow_.get(), timer, found->intervalMs, nullptr) == 0) {
            // NOTE: the system refused the new interval; the timer goes on at its first delay
            // rather than stopping.
            found->firstDelayPending = true;
        }
    }
    if (input_ != nullptr) {
        forms::Input& input = *input_;
        deliver([&] { input.timerTick(timer); });
    }
}

void Win32Desktop::pumpMessages()
{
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

}  // namespace wiblet::win32
