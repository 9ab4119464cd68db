/*
 * Keeps windows, timers and tasks as plain records beside one virtual clock, which moves only in
 * advance and pumpMessages. Both run the queued tasks and then let nextDue choose a timer for
 * fire, which hands the tick to the attached input; a handler may pump again from there, so each
 * queue and timer is brought up to date before foreign code runs. Own windows are stored in device
 * pixels and converted where a Desktop call enters or leaves. A destroyed window keeps its record
 * for the test to read, and live() hides it from the calls that act on windows.
 */
#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace wiblet::sim {

namespace {

// The system's own windows are known to the platform above this, other programs' below it.
constexpr forms::NativeWindow kOwnWindows = forms::NativeWindow{1} << 32U;

}  // namespace

// The scale is read from config_, not from the moved-from parameter; this relies on config_ being
// declared before scale_.
SimDesktop::SimDesktop(Config config) : config_(std::move(config)), scale_(config_.deviceScale)
{
    updateGridMetrics();
}

// Copies the whole metrics first, so the values beside the monitors pass through unscaled.
void SimDesktop::updateGridMetrics()
{
    gridMetrics_ = config_.metrics;
    for (forms::Monitor& monitor : gridMetrics_.monitors) {
        monitor = {scale_.toGrid(monitor.bounds), scale_.toGrid(monitor.workArea)};
    }
}

// The grid copy is rebuilt before the input hears of the change, because its handler may ask for
// metrics() at once.
void SimDesktop::setMonitors(std::vector<forms::Monitor> monitors)
{
    config_.metrics.monitors = std::move(monitors);
    updateGridMetrics();
    if (input_ != nullptr) {
        input_->monitorsChanged();
    }
}

// Window ids start at 1, so own windows lie strictly above kOwnWindows, which is what the lookups
// by native id test for.
forms::NativeWindow SimDesktop::nativeOf(forms::WindowId window)
{
    return kOwnWindows + window;
}

// A timer due exactly at the target still fires. From 0 with one 30 ms timer, advance(100) ticks
// at 30, 60 and 90 and ends at 100, the tick at 120 left waiting. A negative ms counts as 0, which
// still runs posted tasks and timers already due.
void SimDesktop::advance(std::int64_t ms)
{
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    for (;;) {
        runPosted();
        const std::optional<forms::TimerId> next = nextDue(target);
        if (!next) {
            break;
        }
        // A timer can be overdue when pumps have cost time; the clock must not step back to its
        // due time.
        now_ = std::max(now_, timers_.at(*next).due);
        fire(*next);
    }
    now_ = std::max(now_, target);  // pumps that cost time may have run past the target
    runPosted();
}

void SimDesktop::post(std::function<void()> task)
{
    posted_.push_back(std::move(task));
}

// Only pumpMessages empties this queue: advance alone leaves the task waiting unless something it
// runs pumps.
void SimDesktop::postToNextPump(std::function<void()> task)
{
    postedToPump_.push_back(std::move(task));
}

void SimDesktop::runPosted()
{
    while (!posted_.empty()) {
        // The task leaves the queue before it runs, so that a task which pumps does not start
        // itself again. Tasks it posts join the end and run in this same loop.
        auto task = std::move(posted_.front());
        posted_.erase(posted_.begin());
        task();
    }
}

void SimDesktop::fire(forms::TimerId id)
{
    const auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    TimerSlot& slot = it->second;
    // The next due time is set before the tick, since the handler may pump or stop this very
    // timer, after which slot must not be touched. With interval 10, due 20 and the clock at 45,
    // 30 is already past, so the next tick is at 55.
    slot.due += slot.interval;
    if (slot.due <= now_) {
        slot.due = now_ + slot.interval;  // ticks missed while the GUI thread was busy coalesce
    }
    ++ticks_;
    if (input_ != nullptr) {
        input_->timerTick(id);
    }
}

void SimDesktop::pumpMessages()
{
    ++pumps_;
    // The cost is charged first, so the tasks and ticks of this pump already see the later time.
    now_ += pumpCostMs_;
    if (!postedToPump_.empty()) {
        // Taking the whole batch out leaves tasks posted meanwhile for the following pump, and
        // keeps a nested pump from running these twice.
        auto nested = std::move(postedToPump_);
        postedToPump_.clear();
        for (auto& task : nested) {
            task();
        }
    }
    runPosted();
    // Fire what is due now, earliest first; most pumps find nothing due. A timer whose tick is
    // running further up comes due again only an interval later, so this ends.
    while (const std::optional<forms::TimerId> next = nextDue(now_)) {
        fire(*next);
    }
}

std::optional<forms::TimerId> SimDesktop::nextDue(std::int64_t until) const
{
    std::optional<forms::TimerId> next;
    std::tuple<std::int64_t, int, std::uint64_t> best{};
    for (const auto& [id, slot] : timers_) {
        // The negated interval puts the longer one first: of two timers due at 100 with intervals
        // 20 and 50, -50 sorts before -20. The start order settles what is still equal.
        const std::tuple key{slot.due, -slot.interval, slot.order};
        // The first candidate is taken without comparing, as best holds only zeros until then.
        if (slot.due <= until && (!next || key < best)) {
            next = id;
            best = key;
        }
    }
    return next;
}

// Changes the record without telling the input; the system sees the new place when it next asks
// for the rectangle.
void SimDesktop::userMove(forms::WindowId window, int left, int top)
{
    Window* w = live(window);
    if (w == nullptr) {
        return;
    }
    const int width = w->rect.right - w->rect.left;
    const int height = w->rect.bottom - w->rect.top;
    w->rect = {left, top, left + width, top + height};
}

// Visibility is not checked: a hidden window still gets the press, a destroyed one does not.
void SimDesktop::press(forms::WindowId window, int button, int shift, int x, int y)
{
    if (input_ != nullptr && live(window) != nullptr) {
        input_->mousePress(window, forms::MouseEvent{button, shift, scale_.pointToGrid(x), scale_.pointToGrid(y)});
    }
}

void SimDesktop::move(forms::WindowId window, int buttons, int x, int y)
{
    if (input_ != nullptr && live(window) != nullptr) {
        input_->mouseMove(window, forms::MouseEvent{buttons, 0, scale_.pointToGrid(x), scale_.pointToGrid(y)});
    }
}

// Only passes the request on; the window stays until the system calls destroyWindow.
void SimDesktop::requestClose(forms::WindowId window)
{
    if (input_ != nullptr && live(window) != nullptr) {
        input_->closeRequested(window);
    }
}

void SimDesktop::endSession()
{
    if (input_ != nullptr) {
        input_->sessionEnding();
    }
}

forms::NativeWindow SimDesktop::addNativeWindow(std::string caption, std::optional<forms::Rect> rect)
{
    const forms::NativeWindow id = nextNative_++;
    natives_[id] = NativeWindowRecord{std::move(caption), rect};
    return id;
}

void SimDesktop::setNativeRect(forms::NativeWindow window, std::optional<forms::Rect> rect)
{
    if (const auto it = natives_.find(window); it != natives_.end()) {
        it->second.rect = rect;
    }
}

void SimDesktop::removeNativeWindow(forms::NativeWindow window)
{
    natives_.erase(window);
}

// Finds destroyed windows too, unlike live(). The reference stays good, since records are never
// erased and a map does not move them.
const Window& SimDesktop::window(forms::WindowId id) const
{
    const auto it = windows_.find(id);
    if (it == windows_.end()) {
        throw std::out_of_range("no such window");
    }
    return it->second;
}

std::vector<forms::WindowId> SimDesktop::windowsCaptioned(const std::string& caption) const
{
    std::vector<forms::WindowId> out;
    for (const auto& [id, w] : windows_) {
        if (!w.destroyed && w.design.caption == caption) {
            out.push_back(id);
        }
    }
    return out;
}

// The pointer outlives later calls, but the window may be destroyed meanwhile, so look it up again
// after running a test's answer or a handler.
Window* SimDesktop::live(forms::WindowId window)
{
    const auto it = windows_.find(window);
    return it == windows_.end() || it->second.destroyed ? nullptr : &it->second;
}

// The window starts hidden with a default rectangle; its place comes from moveWindow.
forms::WindowId SimDesktop::createWindow(const forms::WindowSpec& request)
{
    const forms::WindowId id = nextWindow_++;
    Window& w = windows_[id];
    w.design = request;
    w.background = request.background;
    return id;
}

void SimDesktop::destroyWindow(forms::WindowId window)
{
    if (Window* w = live(window)) {
        w->destroyed = true;
        w->visible = false;
        if (foreground_ == nativeOf(window)) {
            foreground_ = 0;
        }
    }
}

forms::Rect SimDesktop::windowRect(forms::WindowId window)
{
    const Window* w = live(window);
    return w != nullptr ? scale_.toGrid(w->rect) : forms::Rect{};
}

void SimDesktop::moveWindow(forms::WindowId window, forms::Rect rect)
{
    if (Window* w = live(window)) {
        w->rect = scale_.toDevice(rect);
    }
}

void SimDesktop::setBackground(forms::WindowId window, forms::Rgb colour)
{
    if (Window* w = live(window)) {
        w->background = colour;
    }
}

void SimDesktop::setPicture(forms::WindowId window, forms::PictureId picture)
{
    if (Window* w = live(window)) {
        w->picture = picture;
    }
}

bool SimDesktop::setOutline(forms::WindowId window, const forms::Region& outline)
{
    Window* w = live(window);
    if (w == nullptr || refuseOutlines_) {
        return false;
    }
    // The three lists grow together, so one index names the same outline in each; a refused
    // outline enters none.
    w->outlines.push_back(outline);
    w->deviceOutlines.push_back(scale_.toDevice(outline));
    w->outlinedAt.push_back(now_);
    return true;
}

void SimDesktop::showWindow(forms::WindowId window)
{
    if (Window* w = live(window)) {
        w->visible = true;
        if (!w->firstShownAt) {
            w->firstShownAt = now_;
            // Kept from the first show only; 0 means that the window appeared before it had an
            // outline.
            w->outlinesAtFirstShow = w->outlines.size();
        }
    }
}

void SimDesktop::hideWindow(forms::WindowId window)
{
    if (Window* w = live(window)) {
        w->visible = false;
    }
}

bool SimDesktop::isVisible(forms::WindowId window)
{
    const Window* w = live(window);
    return w != nullptr && w->visible;
}

bool SimDesktop::raiseTopMost(forms::WindowId window)
{
    Window* w = live(window);
    if (w == nullptr) {
        return false;
    }
    ++w->topMostRaises;
    showWindow(window);
    return true;
}

// The drag is counted even when no answer is set or the window is gone.
void SimDesktop::dragWindow(forms::WindowId window)
{
    ++dragsRun_;
    if (answerDrag && live(window) != nullptr) {
        // The answer may destroy the window, hence the second lookup before snapping.
        answerDrag(window);
        // As the backends leave a dragged window: on the grid pixel nearest to where it was let go.
        if (Window* w = live(window)) {
            const int left = scale_.toDevice(scale_.edgeToGrid(w->rect.left));
            const int top = scale_.toDevice(scale_.edgeToGrid(w->rect.top));
            w->rect = {left, top, left + (w->rect.right - w->rect.left), top + (w->rect.bottom - w->rect.top)};
        }
    }
}

int SimDesktop::popupMenu(const std::vector<forms::MenuEntry>& menu)
{
    menusShown_.push_back(menu);
    return answerPopup ? answerPopup(menu) : 0;
}

// Every request is recorded, matched or not. The lowest id wins among equal captions, and windows
// of other programs are not searched.
void SimDesktop::activateWindowCaptioned(std::string_view caption)
{
    activations_.emplace_back(caption);
    for (const auto& [id, w] : windows_) {
        if (!w.destroyed && w.design.caption == caption && w.design.activation == forms::Activation::Normal) {
            foreground_ = nativeOf(id);
            return;
        }
    }
}

std::string SimDesktop::windowCaption(forms::NativeWindow window, std::size_t maxBytes)
{
    captionLimits_.push_back(maxBytes);
    std::string caption;
    if (window > kOwnWindows) {
        const auto id = static_cast<forms::WindowId>(window - kOwnWindows);
        if (const Window* w = live(id)) {
            caption = w->design.caption;
        }
    } else if (const auto it = natives_.find(window); it != natives_.end()) {
        caption = it->second.caption;
    }
    if (caption.size() > maxBytes) {
        caption.resize(maxBytes);
    }
    return caption;
}

// Gives nothing for a destroyed own window, an unknown id, or a record whose rectangle the test
// left out.
std::optional<forms::Rect> SimDesktop::nativeWindowRect(forms::NativeWindow window)
{
    if (window > kOwnWindows) {
        const auto id = static_cast<forms::WindowId>(window - kOwnWindows);
        const Window* w = live(id);
        return w != nullptr ? std::optional<forms::Rect>(scale_.toGrid(w->rect)) : std::nullopt;
    }
    const auto it = natives_.find(window);
    if (it == natives_.end() || !it->second.rect) {
        return std::nullopt;
    }
    return scale_.toGrid(*it->second.rect);
}

forms::TimerId SimDesktop::startTimer(int intervalMs)
{
    const forms::TimerId id = nextTimer_++;
    // An interval of at least 1 is needed for advance and pumpMessages to end: with 0, the timer
    // would be due again at the same moment.
    timers_.emplace(id, TimerSlot{std::max(intervalMs, 1), now_ + std::max(intervalMs, 1), nextOrder_++});
    return id;
}

forms::TimerId SimDesktop::startTimerAfter(int intervalMs, int firstDelayMs)
{
    const forms::TimerId id = nextTimer_++;
    const int interval = std::max(intervalMs, 1);
    // The first tick comes no later than one interval: interval 100 with delay 250 ticks at 100,
    // with delay 0 at 1 and then at 101.
    timers_.emplace(id, TimerSlot{interval, now_ + std::clamp(firstDelayMs, 1, interval), nextOrder_++});
    return id;
}

void SimDesktop::stopTimer(forms::TimerId timer)
{
    timers_.erase(timer);
}

void SimDesktop::messageBox(std::string_view text, std::string_view caption)
{
    messageBoxes_.push_back({std::string(text), std::string(caption)});
}

void SimDesktop::runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown)
{
    ++dialogsRun_;
    // The dialog is the foreground window while it is up, centred on the primary monitor.
    const forms::NativeWindow before = foreground_;
    const forms::Rect primary =
        config_.metrics.monitors.empty() ? forms::Rect{} : config_.metrics.monitors.front().bounds;
    const int width = scale_.toDevice(dialog.client.width);
    const int height = scale_.toDevice(dialog.client.height);
    // On a 1920 x 1080 primary monitor at the origin, a dialog of 400 x 300 device pixels lands at
    // 760, 390.
    const int left = primary.left + (primary.right - primary.left - width) / 2;
    const int top = primary.top + (primary.bottom - primary.top - height) / 2;
    const forms::NativeWindow box = addNativeWindow(dialog.caption, forms::Rect{left, top, left + width, top + height});
    foreground_ = box;
    onShown();
    if (answerDialog) {
        answerDialog(dialog);
    }
    removeNativeWindow(box);
    // A foreground window chosen while the dialog was up is left in place.
    if (foreground_ == box) {
        foreground_ = before;
    }
}

void SimDesktop::endProcess(int exitCode)
{
    // ProcessEnded does not derive from std::exception, so a handler for that type lets it
    // through.
    throw ProcessEnded{exitCode};
}

}  // namespace wiblet::sim
