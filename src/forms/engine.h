// The forms runtime: what the system's windows stand on besides the windows themselves (the
// screen in twips, message pumping, message boxes, the process, the random source).
#pragma once

#include <cstdint>
#include <functional>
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

    // The screen, in twips, and its twips per pixel.
    [[nodiscard]] float TwipsPerPixelX();
    [[nodiscard]] float TwipsPerPixelY();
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

    // Uniform random source: Rnd() in [0, 1); Randomize() stirs the clock into it.
    double Rnd();
    void Randomize();
    // Where Randomize() takes its clock from (tests give a fixed one).
    void setClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }

private:
    Desktop& desktop_;
    std::string title_ = "Wiblet";
    std::uint64_t random_;  // splitmix64 state: cheap to stir on every call
    std::function<std::uint64_t()> clock_;
};

}  // namespace forms
