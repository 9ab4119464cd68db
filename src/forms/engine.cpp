#include "forms/engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>

#include "forms/form.h"

namespace wiblet::forms {

namespace {

std::uint64_t steadyTicks()
{
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

namespace {

// Attaches the engine before anything else is asked of the desktop.
Desktop& attached(Desktop& desktop, Input& input)
{
    desktop.attach(input);
    return desktop;
}

}  // namespace

Engine::Engine(Desktop& desktop)
    : desktop_(attached(desktop, *this)), twipsPerPixelX_(desktop.metrics().twipsPerPixelX),
      twipsPerPixelY_(desktop.metrics().twipsPerPixelY),
      random_(steadyTicks() ^ (std::uint64_t{std::random_device{}()} << 32U)), pumpThrottle_(desktop.pumpQuietTime())
{
}

const ScreenMetrics& Engine::metrics()
{
    if (metricsGeneration_ != eventGeneration_) {
        // Assigned, not made anew: the monitors' storage is kept, so that a reading allocates
        // nothing (the stream reads on every pump).
        metrics_ = desktop_.metrics();
        if (metrics_.monitors.empty()) {
            // A desktop that knows no monitor: one of no size at the origin.
            metrics_.monitors.emplace_back();
        }
        metricsGeneration_ = eventGeneration_;
    }
    return metrics_;
}

TwipsRect Engine::twipsOf(const Rect& pixels) const
{
    const auto x = [this](std::int32_t px) { return static_cast<double>(static_cast<float>(px) * twipsPerPixelX_); };
    const auto y = [this](std::int32_t px) { return static_cast<double>(static_cast<float>(px) * twipsPerPixelY_); };
    return {x(pixels.left), y(pixels.top), x(pixels.right), y(pixels.bottom)};
}

namespace {

// How far apart two intervals lie; 0 when they touch or overlap.
double gapBetween(double firstFrom, double firstTo, double secondFrom, double secondTo)
{
    return std::max({0.0, secondFrom - firstTo, firstFrom - secondTo});
}

// How much of each other two intervals cover; 0 when they do not overlap.
double overlapOf(double firstFrom, double firstTo, double secondFrom, double secondTo)
{
    return std::max(0.0, std::min(firstTo, secondTo) - std::max(firstFrom, secondFrom));
}

}  // namespace

Monitor Engine::monitorAt(double left, double top)
{
    for (const Monitor& monitor : monitors()) {
        const TwipsRect bounds = twipsOf(monitor.bounds);
        if (bounds.left <= left && left < bounds.right && bounds.top <= top && top < bounds.bottom) {
            return monitor;
        }
    }
    return monitorNearest(TwipsRect{left, top, left, top});
}

Monitor Engine::monitorNearest(const TwipsRect& area)
{
    const std::vector<Monitor>& all = monitors();
    std::size_t best = 0;
    double bestShown = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TwipsRect bounds = twipsOf(all[i].bounds);
        const double shown = overlapOf(area.left, area.right, bounds.left, bounds.right) *
                             overlapOf(area.top, area.bottom, bounds.top, bounds.bottom);
        const double dx = gapBetween(area.left, area.right, bounds.left, bounds.right);
        const double dy = gapBetween(area.top, area.bottom, bounds.top, bounds.bottom);
        const double distance = dx * dx + dy * dy;
        // NOTE: strict comparisons, so that a place beyond every number (infinite, or not a
        // number at all) goes to the primary rather than to no monitor.
        if (shown > bestShown || (bestShown == 0 && shown == 0 && distance < bestDistance)) {
            best = i;
            bestShown = shown;
            bestDistance = distance;
        }
    }
    return all[best];
}

std::pair<double, double> Engine::placeOnAMonitor(double left, double top, double width, double height)
{
    double x = left;
    double y = top;
    const auto showsWhole = [&](const Monitor& monitor) {
        const TwipsRect bounds = twipsOf(monitor.bounds);
        return bounds.left <= x && bounds.top <= y && x + width <= bounds.right && y + height <= bounds.bottom;
    };
    if (std::none_of(monitors().begin(), monitors().end(), showsWhole)) {
        const TwipsRect bounds = twipsOf(monitorNearest({x, y, x + width, y + height}).bounds);
        // Strict comparisons, so an edge exactly on the monitor's edge stays.
        if (x < bounds.left) {
            x = bounds.left;
        }
        if (y < bounds.top) {
            y = bounds.top;
        }
        if (bounds.right < x + width) {
            x = static_cast<float>(bounds.right - width);
        }
        if (bounds.bottom < y + height) {
            y = static_cast<float>(bounds.bottom - height);
        }
    }
    return {x, y};
}

void Engine::pumpNow()
{
    ++eventGeneration_;
    desktop_.pumpMessages();
    ++eventGeneration_;
}

void Engine::messageBox(std::string_view text)
{
    desktop_.messageBox(text, title_);
    modalLoopEnded();
}

void Engine::endProcess(int status)
{
    desktop_.endProcess(status);
    std::abort();  // a desktop that returns from endProcess breaks its contract
}

std::string Engine::windowCaption(NativeWindow window, std::size_t maxBytes)
{
    std::string caption = desktop_.windowCaption(window, maxBytes);
    if (const auto nul = caption.find('\0'); nul != std::string::npos) {
        caption.resize(nul);
    }
    if (caption.size() > maxBytes) {
        caption.resize(maxBytes);
    }
    return caption;
}

double Engine::random()
{
    random_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = random_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    z ^= z >> 31U;
    // 53 random bits: uniform on [0, 1).
    return static_cast<double>(z >> 11U) * 0x1.0p-53;
}

void Engine::eventArrived()
{
    ++eventGeneration_;
    pumpThrottle_.loopRan();
}

void Engine::timerTick(TimerId timer)
{
    eventArrived();
    if (const auto it = timers_.find(timer); it != timers_.end()) {
        it->second->tick();
    }
}

void Engine::mousePress(WindowId window, const MouseEvent& event)
{
    eventArrived();
    if (const auto it = forms_.find(window); it != forms_.end()) {
        it->second->onMousePress(event);
    }
}

void Engine::mouseMove(WindowId window, const MouseEvent& event)
{
    eventArrived();
    if (const auto it = forms_.find(window); it != forms_.end()) {
        it->second->onMouseMove(event);
    }
}

void Engine::closeRequested(WindowId window)
{
    eventArrived();
    if (const auto it = forms_.find(window); it != forms_.end()) {
        it->second->onCloseRequest();
    }
}

void Engine::monitorsChanged()
{
    eventArrived();  // the metrics are read anew from here on
    if (onMonitorsChanged_) {
        onMonitorsChanged_();
    }
}

void Engine::sessionEnding()
{
    // As the exit command: nothing is saved at the end.
    endProcess(0);
}

}  // namespace wiblet::forms
