// The simulated desktop: a Desktop that behaves, for tests.
//
// Implements every Desktop call over plain records: a fixed screen, windows with their places,
// outlines, pictures and z-order raises, a virtual clock that fires timers in due order only when
// the test advances it, nested pumping that really re-enters the system's handlers, message boxes
// and dialogs that a test answers, and a process end that throws. It never waits on the wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/desktop.h"

namespace sim {

// Thrown where a real desktop would end the process.
struct ProcessEnded {
    int exitCode;
};

struct Window {
    forms::WindowSpec design;  // as created
    forms::Rect rect;
    bool visible = false;
    forms::Rgb background;
    forms::PictureId picture = forms::PictureId::None;
    std::vector<forms::Region> outlines;  // every outline set, in order
    int topMostRaises = 0;
    bool destroyed = false;
    // The virtual time at which the window was first shown, and how many outlines it had been
    // given by then; nothing while it never was.
    std::optional<std::int64_t> firstShownAt;
    std::optional<std::size_t> outlinesAtFirstShow;
};

struct MessageBox {
    std::string text;
    std::string caption;
};

struct Config {
    forms::ScreenMetrics metrics{{1920, 1080}, 15.0F, 15.0F, 1017, 23};
    std::string executableFolder = ".";
    std::string commandLine;
    bool anotherInstance = false;
};

class SimDesktop : public forms::Desktop {
public:
    explicit SimDesktop(Config config = {});

    // --- what the test does ----------------------------------------------------------------------
    // Lets `ms` of virtual time pass, firing each timer as it falls due, in due order (timers due at
    // the same moment fire in the order they were started).
    void advance(std::int64_t ms);
    [[nodiscard]] std::int64_t now() const { return now_; }
    // Runs the task at the next pump (or turn of the clock), as a message would be handled.
    void post(std::function<void()> task);
    // Runs the task inside the next pumpMessages call, as a message that arrives while a handler
    // of the system is pumping.
    void postToNextPump(std::function<void()> task);
    // Every outline set from now on is refused.
    void refuseOutlines(bool refuse) { refuseOutlines_ = refuse; }
    // What the user does while a dialog is up; it returns when the user closes it. Without one the
    // dialog closes at once.
    std::function<void(forms::DialogId)> answerDialog;
    // Moves a window as the user or the window manager would.
    void userMove(forms::WindowId window, int left, int top);

    // --- what the system did ---------------------------------------------------------------------
    [[nodiscard]] const Window& window(forms::WindowId id) const;
    // Windows with the caption that are not destroyed, in creation order.
    [[nodiscard]] std::vector<forms::WindowId> windowsCaptioned(const std::string& caption) const;
    [[nodiscard]] std::size_t windowCount() const { return windows_.size(); }
    [[nodiscard]] const std::vector<MessageBox>& messageBoxes() const { return messageBoxes_; }
    [[nodiscard]] int pumps() const { return pumps_; }
    [[nodiscard]] std::size_t runningTimers() const;
    [[nodiscard]] int dialogsRun() const { return dialogsRun_; }

    // --- Desktop -----------------------------------------------------------------------------------
    forms::ScreenMetrics metrics() override { return config_.metrics; }
    forms::WindowId createWindow(const forms::WindowSpec& request) override;
    void destroyWindow(forms::WindowId window) override;
    forms::Rect windowRect(forms::WindowId window) override;
    void moveWindow(forms::WindowId window, forms::Rect rect) override;
    void setBackground(forms::WindowId window, forms::Rgb colour) override;
    void setPicture(forms::WindowId window, forms::PictureId picture) override;
    bool setOutline(forms::WindowId window, const forms::Region& outline) override;
    void showWindow(forms::WindowId window) override;
    void hideWindow(forms::WindowId window) override;
    bool isVisible(forms::WindowId window) override;
    bool raiseTopMost(forms::WindowId window) override;
    forms::TimerId startTimer(int intervalMs, std::function<void()> onTick) override;
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    void runMessageLoop() override {}
    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(forms::DialogId dialog, const std::function<void()>& onShown) override;
    bool anotherInstanceRunning() override { return config_.anotherInstance; }
    std::string executableFolder() override { return config_.executableFolder; }
    std::string commandLine() override { return config_.commandLine; }
    [[noreturn]] void endProcess(int exitCode) override;

private:
    struct TimerSlot {
        int interval;
        std::int64_t due;
        std::uint64_t order;
        bool running = false;
        std::shared_ptr<std::function<void()>> onTick;
    };

    Window* live(forms::WindowId window);
    // Fires the timer (unless it is running already) and schedules its next tick.
    void fire(forms::TimerId id);
    void runPosted();

    Config config_;
    std::map<forms::WindowId, Window> windows_;
    std::map<forms::TimerId, TimerSlot> timers_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<void()>> postedToPump_;
    std::vector<MessageBox> messageBoxes_;
    std::int64_t now_ = 0;
    forms::WindowId nextWindow_ = 1;
    forms::TimerId nextTimer_ = 1;
    std::uint64_t nextOrder_ = 0;
    int pumps_ = 0;
    int dialogsRun_ = 0;
    bool refuseOutlines_ = false;
};

}  // namespace sim
