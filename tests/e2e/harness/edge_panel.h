// A panel along the top or the bottom edge of one monitor, as a desktop's bar or task bar is: a dock window
// that reserves its height on that monitor alone (_NET_WM_STRUT_PARTIAL), so that the window manager's work
// area ends at it.
#pragma once

#include "x_harness.h"

namespace wiblet::e2e {

class EdgePanel {
public:
    enum class Edge { Top, Bottom };

    // `monitor` is the monitor's rectangle in root coordinates.
    EdgePanel(Display* d, const Rect& monitor, Edge edge, int height, unsigned long rgbColour);
    ~EdgePanel();
    EdgePanel(const EdgePanel&) = delete;
    EdgePanel& operator=(const EdgePanel&) = delete;

    [[nodiscard]] Rect bounds() const { return bounds_; }
    // Waits until the panel shows and the window manager's work area ends at its inner edge.
    bool waitReserved(Clock::duration timeout) const;

private:
    Display* display_;
    Edge edge_;
    Rect bounds_;
    WindowId window_ = 0;
};

}  // namespace wiblet::e2e
