// The forms runtime: what the system's windows stand on besides the windows themselves (the
// screen in twips, message pumping, message boxes, the process, the random source, the windows
// of other programs), and the one place where the platform's events come in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "forms/desktop.h"
#include "forms/pump_throttle.h"

namespace wiblet::forms {

class Form;
class Timer;

// A rectangle of the desktop in twips from the screen's origin; right and bottom exclusive.
struct TwipsRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

class Engine final : public Input {
public:
    explicit Engine(Desktop& desktop);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    Engine(Engine&&) = delete;
    Engine& operator=(Engine&&) = delete;
    ~Engine() = default;

    [[nodiscard]] Desktop& desktop() { return desktop_; }

    // The program's title: the caption of its message boxes.
    [[nodiscard]] const std::string& title() const { return title_; }

    // The twips per pixel of the grid the system works in (15 at any DPI), as the desktop
    // reported them at the start, for the whole life of the program.
    [[nodiscard]] float twipsPerPixelX() const { return twipsPerPixelX_; }
    [[nodiscard]] float twipsPerPixelY() const { return twipsPerPixelY_; }
    // The screen's metrics as they are now (read again only once events may have changed them);
    // at least one monitor, the primary first.
    [[nodiscard]] const ScreenMetrics& metrics();
    [[nodiscard]] const std::vector<Monitor>& monitors() { return metrics().monitors; }
    // Pixels in twips, single precision as the windows' properties are.
    [[nodiscard]] TwipsRect twipsOf(const Rect& pixels) const;
    // The monitor whose bounds hold the point (twips) or, when none does, the nearest one.
    [[nodiscard]] Monitor monitorAt(double left, double top);
    // The monitor that shows the most of the area (twips) or, when none shows any of it, the
    // nearest one. Of monitors that do as well, the first.
    [[nodiscard]] Monitor monitorNearest(const TwipsRect& area);

    // Handles the messages pending now; other handlers of the system may run inside. A pump within
    // the desktop's quiet time of the last one, or of an event's delivery, is skipped (inline: the
    // stream asks thousands of times a frame, and nearly every time the answer is to skip).
    void pumpMessages()
    {
        if (pumpThrottle_.due()) {
            pumpNow();
        }
    }

    // Counts the moments at which the platform's state may have changed: every pump that ran,
    // every event that came in, every window of the system made, moved or destroyed. What is read
    // from the platform (the metrics, a window's place) stays valid while the count stands still.
    [[nodiscard]] std::uint64_t eventGeneration() const { return eventGeneration_; }
    // Modal box with the text and an OK button, captioned with the title.
    void messageBox(std::string_view text);
    // Ends the process at once with the status; nothing after the call runs.
    [[noreturn]] void endProcess(int status);

    [[nodiscard]] std::string commandLine() { return desktop_.commandLine(); }
    [[nodiscard]] std::string executableFolder() { return desktop_.executableFolder(); }
    [[nodiscard]] std::string perUserSettingsFolder() { return desktop_.perUserSettingsFolder(); }
    [[nodiscard]] bool anotherInstanceRunning() { return desktop_.anotherInstanceRunning(); }

    // Brings the system's window of that caption to the foreground, without waiting.
    void activateWindowCaptioned(std::string_view caption) { desktop_.activateWindowCaptioned(caption); }
    // The foreground window, its caption (at most maxBytes bytes, the text before the first NUL)
    // and its outer rectangle in pixels.
    [[nodiscard]] NativeWindow foregroundWindow() { return desktop_.foregroundWindow(); }
    // After a modal loop of the platform (a menu, a move, a dialog, a message box) anything may
    // have changed.
    void modalLoopEnded() { ++eventGeneration_; }
    [[nodiscard]] std::string windowCaption(NativeWindow window, std::size_t maxBytes);
    [[nodiscard]] std::optional<Rect> nativeWindowRect(NativeWindow window)
    {
        return desktop_.nativeWindowRect(window);
    }

    // Uniform random source: random() in [0, 1), seeded from the clock when the engine starts so
    // that every run differs; stirRandom() moves the state on, so draws on either side differ.
    double random();
    void stirRandom()
    {
        // A step of the golden-ratio sequence; reading the clock here, thousands of times a second
        // on the frame path, would buy nothing the start-up seed does not already give.
        random_ += 0x632BE59BD9B4E019ULL;
    }
    // What the program does once the monitors have changed (runs after the metrics are read anew).
    void setOnMonitorsChanged(std::function<void()> onChanged) { onMonitorsChanged_ = std::move(onChanged); }
    // The place (twips) at which a window of the size stands whole on a monitor: the place itself
    // where some monitor shows it whole, otherwise the nearest place on the monitor nearest to it.
    [[nodiscard]] std::pair<double, double> placeOnAMonitor(double left, double top, double width, double height);

    // Seeds the source afresh (tests give a fixed seed).
    void seed(std::uint64_t value) { random_ = value; }

    // Whether timers whose ticks could change nothing stop waking the program (Timer::pause).
    // Always on in the program; tests switch it off to show that nothing observable changes.
    void setIdleTimersPause(bool pause) { idleTimersPause_ = pause; }
    [[nodiscard]] bool isIdleTimersPause() const { return idleTimersPause_; }

    // --- Input: where the backend's events arrive ------------------------------------------
    void timerTick(TimerId timer) override;
    void mousePress(WindowId window, const MouseEvent& event) override;
    void mouseMove(WindowId window, const MouseEvent& event) override;
    void closeRequested(WindowId window) override;
    void sessionEnding() override;
    void monitorsChanged() override;

private:
    // An event came in from the platform's loop.
    void eventArrived();
    void pumpNow();

    friend class Form;
    friend class Timer;
    void windowCreated(WindowId window, Form& form)
    {
        forms_[window] = &form;
        ++eventGeneration_;
    }
    void windowDestroyed(WindowId window)
    {
        forms_.erase(window);
        ++eventGeneration_;
    }
    void windowMoved() { ++eventGeneration_; }
    void timerStarted(TimerId timer, Timer& owner) { timers_[timer] = &owner; }
    void timerStopped(TimerId timer) { timers_.erase(timer); }

    Desktop& desktop_;
    std::string title_ = "Wiblet";
    float twipsPerPixelX_;
    float twipsPerPixelY_;
    std::uint64_t random_;  // splitmix64 state: cheap to stir on every call
    PumpThrottle pumpThrottle_;
    std::uint64_t eventGeneration_ = 1;
    ScreenMetrics metrics_;
    std::uint64_t metricsGeneration_ = 0;
    std::unordered_map<WindowId, Form*> forms_;
    std::unordered_map<TimerId, Timer*> timers_;
    bool idleTimersPause_ = true;
    std::function<void()> onMonitorsChanged_;
};

}  // namespace wiblet::forms
