// The figure window: the system's start-up window, the mouse on the figure, and the stick mode
// that keeps it on the top edge of the foreground window.
#pragma once

#include "forms/form.h"

namespace wiblet {

class DropletCounts;
class FigureMenu;
class FigureShape;
class SettingsFile;
class StreamOverlay;

class FigureWindow : public forms::Form {
public:
    FigureWindow(forms::Engine& engine, SettingsFile& settings, DropletCounts& counts, FigureShape& shape,
                 FigureMenu& menu, StreamOverlay& overlay);

    // One pass of the stick mode: onto the top edge of the foreground window, unless that is one
    // of the system's own; a new stream when the place changed both ways since the last pass.
    void stickToForegroundWindow();

    // The poll wakes the program only while the stick mode is on: with it off, a tick would only
    // pump what the message loop pumps anyway.
    void followStickMode();

    [[nodiscard]] const forms::Timer& pollTimer() const { return pollTimer_; }
    [[nodiscard]] double lastStickLeft() const { return lastStickLeft_; }
    [[nodiscard]] double lastStickTop() const { return lastStickTop_; }

protected:
    // The start-up sequence.
    void onLoad() override;
    // A press anywhere on the figure: the menu (right), or a drag that saves the new place and
    // starts a new stream (any other button, unless the stick mode holds the figure).
    void onMousePress(const forms::MouseEvent& event) override;
    // A move over the figure activates the system's window.
    void onMouseMove(const forms::MouseEvent& event) override;
    // Closing the figure ends the program, as the exit item does.
    void onCloseRequest() override;

private:
    // Every 500 ms from the window's creation: pump, then a pass of the stick mode while it is on.
    void onPollTick();

    SettingsFile& settings_;
    DropletCounts& counts_;
    FigureShape& shape_;
    FigureMenu& menu_;
    StreamOverlay& overlay_;
    forms::Timer pollTimer_;
    // Twips: the left edge the stick mode last moved the figure to, and a top one pixel below the
    // place it last moved it to.
    double lastStickLeft_ = 0;
    double lastStickTop_ = 0;
};

}  // namespace wiblet
