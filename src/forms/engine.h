// The forms runtime: what the system's windows stand on besides the windows themselves (the
// screen in twips, message pumping, message boxes, the process, the random source).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/desktop.h"

namespace forms {

class Engine {
public:
    explicit Engine(Desktop& desktop);

    [[nodiscard]] Desktop& desktop() { return desktop_; }

    // The program's title: the caption of its message boxes.
    [[nodiscard]] const std::string& Title() const { return title_; }

    // The screen, in twips, and its twips per pixel. The program is DPI-unaware, so its twips per
    // pixel are those of its start for its whole life.
    [[nodiscard]] float TwipsPerPixelX() const { return twipsPerPixelX_; }
    [[nodiscard]] float TwipsPerPixelY() const { return twipsPerPixelY_; }
    [[nodiscard]] float ScreenWidth();
    [[nodiscard]] float ScreenHeight();

    // Handles the messages pending now; other handlers of the system may run inside.
    void DoEvents();
    // Modal box with the text and an OK button, captioned with the title.
    void MsgBox(std::string_view text);
    // Ends the process at once; nothing after the call runs.
    [[noreturn]] void End();

    [[nodiscard]] std::string Command();
    [[nodiscard]] std::string AppPath();
    [[nodiscard]] bool PrevInstance();

    // Uniform random source: Rnd() in [0, 1), seeded from the clock when the engine starts so that
    // every run differs; Randomize() stirs the state, so draws on either side of it differ.
    double Rnd();
    void Randomize();
    // Seeds the source afresh (tests give a fixed seed).
    void seed(std::uint64_t value) { random_ = value; }

private:
    Desktop& desktop_;
    std::string title_ = "Wiblet";
    float twipsPerPixelX_;
    float twipsPerPixelY_;
    std::uint64_t random_;  // splitmix64 state: cheap to stir on every call
};

}  // namespace forms
