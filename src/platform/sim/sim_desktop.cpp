#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

SimDesktop::SimDesktop(Config config) : config_(std::move(config)) {}

void SimDesktop::advance(std::int64_t ms)
{
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    for (;;) {
        runPosted();
        std::optional<forms::TimerId> next;
        for (const auto& [id, slot] : timers_) {
            if (slot.running || slot.due > target) {
                continue;
            }
            if (!next || slot.due < timers_.at(*next).due ||
                (slot.due == timers_.at(*next).due && slot.order < timers_.at(*next).order)) {
                next = id;
            }
        }
        if (!next) {
            break;
        }
        now_ = std::max(now_, timers_.at(*next).due);
        fire(*next);
    }
    now_ = target;
    runPosted();
}

void SimDesktop::post(std::function<void()> task)
{
    posted_.push_back(std::move(task));
}

void SimDesktop::postToNextPump(std::function<void()> task)
{
    postedToPump_.push_back(std::move(task));
}

void SimDesktop::runPosted()
{
    while (!posted_.empty()) {
        auto task = std::move(posted_.front());
        posted_.erase(posted_.begin());
        task();
    }
}

void SimDesktop::fire(forms::TimerId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.running) {
        return;
    }
    TimerSlot& slot = it->second;
    slot.due += slot.interval;
    if (slot.due <= now_) {
        slot.due = now_ + slot.interval;  // ticks missed while the GUI thread was busy coalesce
    }
    slot.running = true;
    const auto onTick = slot.onTick;  // the callback may stop its own timer
    (*onTick)();
    if (auto after = timers_.find(id); after != timers_.end()) {
        after->second.running = false;
    }
}

void SimDesktop::pumpMessages()
{
    ++pumps_;
    if (!postedToPump_.empty()) {
        auto nested = std::move(postedToPump_);
        postedToPump_.clear();
        for (auto& task : nested) {
            task();
        }
    }
    runPosted();
    // Fire what is due now, earliest first; most pumps find nothing due.
    for (;;) {
        std::optional<forms::TimerId> next;
        std::pair<std::int64_t, std::uint64_t> best{};
        for (const auto& [id, slot] : timers_) {
            const std::pair key{slot.due, slot.order};
            if (!slot.running && slot.due <= now_ && (!next || key < best)) {
                next = id;
                best = key;
            }
        }
        if (!next) {
            return;
        }
        fire(*next);
    }
}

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

std::size_t SimDesktop::runningTimers() const
{
    return timers_.size();
}

Window* SimDesktop::live(forms::WindowId window)
{
    const auto it = windows_.find(window);
    return it == windows_.end() || it->second.destroyed ? nullptr : &it->second;
}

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
    }
}

forms::Rect SimDesktop::windowRect(forms::WindowId window)
{
    const Window* w = live(window);
    return w != nullptr ? w->rect : forms::Rect{};
}

void SimDesktop::moveWindow(forms::WindowId window, forms::Rect rect)
{
    if (Window* w = live(window)) {
        w->rect = rect;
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
    w->outlines.push_back(outline);
    return true;
}

void SimDesktop::showWindow(forms::WindowId window)
{
    if (Window* w = live(window)) {
        w->visible = true;
        if (!w->firstShownAt) {
            w->firstShownAt = now_;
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

forms::TimerId SimDesktop::startTimer(int intervalMs, std::function<void()> onTick)
{
    const forms::TimerId id = nextTimer_++;
    TimerSlot slot{intervalMs, now_ + intervalMs, nextOrder_++, false,
                   std::make_shared<std::function<void()>>(std::move(onTick))};
    timers_.emplace(id, std::move(slot));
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

void SimDesktop::runDialog(forms::DialogId dialog, const std::function<void()>& onShown)
{
    ++dialogsRun_;
    onShown();
    if (answerDialog) {
        answerDialog(dialog);
    }
}

void SimDesktop::endProcess(int exitCode)
{
    throw ProcessEnded{exitCode};
}

}  // namespace sim
