#include "forms/engine.h"

#include <chrono>
#include <cstdlib>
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
    if (!metrics_ || metricsGeneration_ != eventGeneration_) {
        metrics_ = desktop_.metrics();
        metricsGeneration_ = eventGeneration_;
    }
    return *metrics_;
}

void Engine::pumpNow()
{
    ++eventGeneration_;
    desktop_.pumpMessages();
    ++eventGeneration_;
}

float Engine::screenWidth()
{
    return static_cast<float>(metrics().screen.width) * twipsPerPixelX_;
}

float Engine::screenHeight()
{
    return static_cast<float>(metrics().screen.height) * twipsPerPixelY_;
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

void Engine::sessionEnding()
{
    // As the exit command: nothing is saved at the end.
    endProcess(0);
}

}  // namespace wiblet::forms
