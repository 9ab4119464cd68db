#include "forms/engine.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace forms {

namespace {

std::uint64_t steadyTicks()
{
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

Engine::Engine(Desktop& desktop)
    : desktop_(desktop), twipsPerPixelX_(desktop.metrics().twipsPerPixelX),
      twipsPerPixelY_(desktop.metrics().twipsPerPixelY),
      random_(steadyTicks() ^ (std::uint64_t{std::random_device{}()} << 32U))
{
}

float Engine::ScreenWidth()
{
    return static_cast<float>(desktop_.metrics().screen.width) * twipsPerPixelX_;
}

float Engine::ScreenHeight()
{
    return static_cast<float>(desktop_.metrics().screen.height) * twipsPerPixelY_;
}

void Engine::DoEvents()
{
    desktop_.pumpMessages();
}

void Engine::MsgBox(std::string_view text)
{
    desktop_.messageBox(text, title_);
}

void Engine::End()
{
    desktop_.endProcess(0);
    std::abort();  // a desktop that returns from endProcess breaks its contract
}

std::string Engine::Command()
{
    return desktop_.commandLine();
}
std::string Engine::AppPath()
{
    return desktop_.executableFolder();
}
bool Engine::PrevInstance()
{
    return desktop_.anotherInstanceRunning();
}

double Engine::Rnd()
{
    random_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = random_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    z ^= z >> 31U;
    // 53 random bits: uniform on [0, 1).
    return static_cast<double>(z >> 11U) * 0x1.0p-53;
}

void Engine::Randomize()
{
    // A step of the golden-ratio sequence; reading the clock here, thousands of times a second on
    // the frame path, would buy nothing the start-up seed does not already give.
    random_ += 0x632BE59BD9B4E019ULL;
}

}  // namespace forms
