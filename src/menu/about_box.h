// The about box: a modal dialog with the program's title, its version and a maker's notice.
#pragma once

#include <functional>

#include "forms/desktop.h"

namespace wiblet::forms {
class Engine;
}

namespace wiblet {

class AboutBox {
public:
    explicit AboutBox(forms::Engine& engine) : engine_(engine) {}

    // What the box shows: texts, control places, fonts and the divider, in client pixels. Every
    // platform draws the box from this one table.
    [[nodiscard]] static const forms::DialogSpec& content();

    // Shows the box modally, centred on the screen; returns once it has been closed.
    void showModal();
    // What follows the box's closing (the stream's frames wake again).
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    // Whether the box is on the screen now. Never shows it.
    [[nodiscard]] bool isVisible() const { return visible_; }

private:
    forms::Engine& engine_;
    bool visible_ = false;
    std::function<void()> onClosed_;
};

}  // namespace wiblet
