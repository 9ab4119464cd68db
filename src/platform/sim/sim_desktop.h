// The simulated desktop: a Desktop that behaves, for tests.
//
// Implements every Desktop call over plain records: monitors that a test lays out and changes,
// windows with their places, outlines, pictures and z-order raises, a virtual clock that fires
// timers in due order only when the test advances it (or as pumps take time, where the test charges
// some for each), nested pumping that really re-enters the system's handlers, the mouse, a popup
// menu, a move loop and dialogs that a test answers (and may advance time inside), windows of
// other programs that a test creates, moves, brings to the foreground and closes, and a process end
// that throws. It never waits on the wall clock.
//
// It plays a screen of any device scale: what a test lays out and does (monitors, windows of other
// programs, the user's moves and presses) and what it reads back of the system's windows (their
// rects and device outlines) is in device pixels, as the platform has them; the Desktop calls turn
// them into the system's grid pixels and back through forms::DeviceScale, as a backend does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/desktop.h"
#include "forms/device_scale.h"

namespace wiblet::sim {

// Thrown where a real desktop would end the process.
struct ProcessEnded {
    int exitCode;
};

struct Window {
    forms::WindowSpec design;  // as created
    forms::Rect rect;          // device pixels
    bool visible = false;
    forms::Rgb background;
    forms::PictureId picture = forms::PictureId::None;
    std::vector<forms::Region> outlines;        // every outline set, in order, as the system gave it
    std::vector<forms::Region> deviceOutlines;  // each as the platform got it, device pixels
    std::vector<std::int64_t> outlinedAt;       // the virtual time at which each was set
    int topMostRaises = 0;
    bool destroyed = false;
    // The virtual time at which the window was first shown, and how many outlines it had been
    // given by then; nothing while it never was.
    std::optional<std::int64_t> firstShownAt;
    std::optional<std::size_t> outlinesAtFirstShow;
};

// A top-level window of another program.
struct NativeWindowRecord {
    std::string caption;
    std::optional<forms::Rect> rect;  // nothing: the rectangle query fails
};

struct MessageBox {
    std::string text;
    std::string caption;
};

// The desktop of most tests: one 1920 x 1080 monitor with a 40-pixel taskbar along its bottom.
inline const forms::Monitor kPlainMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};

struct Config {
    forms::ScreenMetrics metrics{15.0F, 15.0F, {kPlainMonitor}};  // the monitors in device pixels
    int deviceScale = 1;                                          // device pixels per grid pixel
    std::string executableFolder = ".";
    std::string perUserSettingsFolder;  // none, unless a test gives one
    std::string commandLine;
    bool anotherInstance = false;
};

class SimDesktop : public forms::Desktop {
public:
    explicit SimDesktop(Config config = {});

    // --- what the test does ----------------------------------------------------------------------
    // Lets `ms` of virtual time pass, firing each timer as it falls due, in due order (of timers due
    // at the same moment, those of the longer interval first, then in the order they were started).
    void advance(std::int64_t ms);
    [[nodiscard]] std::int64_t now() const { return now_; }
    // Runs the task at the next pump (or turn of the clock), as a message would be handled.
    void post(std::function<void()> task);
    // Runs the task inside the next pumpMessages call, as a message that arrives while a handler
    // of the system is pumping.
    void postToNextPump(std::function<void()> task);
    // Every outline set from now on is refused.
    void refuseOutlines(bool refuse) { refuseOutlines_ = refuse; }
    // Monitors plugged in, unplugged, moved, or a panel changed (the primary first), as the
    // platform reports it at once: the change is in the metrics and its event has been handled.
    void setMonitors(std::vector<forms::Monitor> monitors);
    [[nodiscard]] forms::DeviceScale deviceScale() const { return scale_; }
    // Every pump from now on takes `ms` of virtual time, as a real one takes the GUI thread's.
    void chargePerPump(std::int64_t ms) { pumpCostMs_ = std::max<std::int64_t>(ms, 0); }
    // Moves a window as the user or the window manager would (device pixels).
    void userMove(forms::WindowId window, int left, int top);
    // The user's mouse on one of the system's windows (window pixels of the device).
    void press(forms::WindowId window, int button, int shift = 0, int x = 8, int y = 20);
    void move(forms::WindowId window, int buttons = 0, int x = 8, int y = 20);
    // The window manager asks the window to close; the user's session ends.
    void requestClose(forms::WindowId window);
    void endSession();

    // What the user does while a dialog is up; it returns when the user closes it. Without one the
    // dialog closes at once.
    std::function<void(const forms::DialogSpec&)> answerDialog;
    // What the user does with a popup menu: the command chosen, 0 to dismiss it. Without one the
    // menu is dismissed at once.
    std::function<int(const std::vector<forms::MenuEntry>&)> answerPopup;
    // What the user does in the move loop of a drag (move the window, let time pass). Without one
    // the button is let go at once, nothing moved.
    std::function<void(forms::WindowId)> answerDrag;

    // Windows of other programs.
    forms::NativeWindow addNativeWindow(std::string caption, std::optional<forms::Rect> rect);
    void setNativeRect(forms::NativeWindow window, std::optional<forms::Rect> rect);
    void removeNativeWindow(forms::NativeWindow window);
    void setForeground(forms::NativeWindow window) { foreground_ = window; }
    // How one of the system's own windows is known to the platform.
    [[nodiscard]] static forms::NativeWindow nativeOf(forms::WindowId window);

    // --- what the system did ---------------------------------------------------------------------
    [[nodiscard]] const Window& window(forms::WindowId id) const;
    // Windows with the caption that are not destroyed, in creation order.
    [[nodiscard]] std::vector<forms::WindowId> windowsCaptioned(const std::string& caption) const;
    [[nodiscard]] std::size_t windowCount() const { return windows_.size(); }
    [[nodiscard]] const std::vector<MessageBox>& messageBoxes() const { return messageBoxes_; }
    [[nodiscard]] int pumps() const { return pumps_; }
    [[nodiscard]] std::size_t runningTimers() const { return timers_.size(); }
    // Ticks delivered so far, of every timer: a timer that cannot change anything should not tick.
    [[nodiscard]] std::int64_t ticks() const { return ticks_; }
    [[nodiscard]] int dialogsRun() const { return dialogsRun_; }
    [[nodiscard]] const std::vector<std::vector<forms::MenuEntry>>& menusShown() const { return menusShown_; }
    [[nodiscard]] int dragsRun() const { return dragsRun_; }
    [[nodiscard]] const std::vector<std::string>& activations() const { return activations_; }
    // The byte counts that caption queries asked for, in order.
    [[nodiscard]] const std::vector<std::size_t>& captionLimits() const { return captionLimits_; }
    [[nodiscard]] forms::NativeWindow foreground() const { return foreground_; }

    // --- Desktop -----------------------------------------------------------------------------------
    void attach(forms::Input& input) override { input_ = &input; }
    const forms::ScreenMetrics& metrics() override { return scale_.isOne() ? config_.metrics : gridMetrics_; }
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
    void dragWindow(forms::WindowId window) override;
    int popupMenu(const std::vector<forms::MenuEntry>& menu) override;
    void activateWindowCaptioned(std::string_view caption) override;
    forms::NativeWindow foregroundWindow() override { return foreground_; }
    std::string windowCaption(forms::NativeWindow window, std::size_t maxBytes) override;
    std::optional<forms::Rect> nativeWindowRect(forms::NativeWindow window) override;
    forms::TimerId startTimer(int intervalMs) override;
    forms::TimerId startTimerAfter(int intervalMs, int firstDelayMs) override;
    std::int64_t monotonicMs() override { return now_; }
    void stopTimer(forms::TimerId timer) override;
    void pumpMessages() override;
    // Every pump really runs here: tests see each one.
    std::chrono::microseconds pumpQuietTime() override { return std::chrono::microseconds(0); }
    void runMessageLoop() override {}
    void messageBox(std::string_view text, std::string_view caption) override;
    void runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown) override;
    bool anotherInstanceRunning() override { return config_.anotherInstance; }
    std::string executableFolder() override { return config_.executableFolder; }
    std::string perUserSettingsFolder() override { return config_.perUserSettingsFolder; }
    std::string commandLine() override { return config_.commandLine; }
    [[noreturn]] void endProcess(int exitCode) override;

private:
    struct TimerSlot {
        int interval;
        std::int64_t due;
        std::uint64_t order;
    };

    Window* live(forms::WindowId window);
    // Ticks the timer and schedules its next tick.
    void fire(forms::TimerId id);
    void runPosted();
    // The timer due first at or before `until`, by the order above.
    std::optional<forms::TimerId> nextDue(std::int64_t until) const;

    // The monitors in grid pixels, after a change of the monitors or of the scale.
    void updateGridMetrics();

    Config config_;
    forms::DeviceScale scale_;
    forms::ScreenMetrics gridMetrics_;
    forms::Input* input_ = nullptr;
    std::map<forms::WindowId, Window> windows_;
    std::map<forms::TimerId, TimerSlot> timers_;
    std::map<forms::NativeWindow, NativeWindowRecord> natives_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<void()>> postedToPump_;
    std::vector<MessageBox> messageBoxes_;
    std::vector<std::vector<forms::MenuEntry>> menusShown_;
    std::vector<std::string> activations_;
    std::vector<std::size_t> captionLimits_;
    forms::NativeWindow foreground_ = 0;
    std::int64_t now_ = 0;
    forms::WindowId nextWindow_ = 1;
    forms::TimerId nextTimer_ = 1;
    forms::NativeWindow nextNative_ = 1;
    std::uint64_t nextOrder_ = 0;
    int pumps_ = 0;
    std::int64_t ticks_ = 0;
    int dialogsRun_ = 0;
    int dragsRun_ = 0;
    bool refuseOutlines_ = false;
    std::int64_t pumpCostMs_ = 0;
};

}  // namespace wiblet::sim
