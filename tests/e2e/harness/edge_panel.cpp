// A panel along one edge of a monitor (see edge_panel.h).
#include "edge_panel.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace wiblet::e2e {

// The panel spans the monitor's full width and lies inside it: on a monitor 0,0 to 1920,1080, a
// bottom panel of height 40 gets the bounds 0,1040 to 1920,1080.
EdgePanel::EdgePanel(Display* d, const Rect& monitor, Edge edge, int height, unsigned long rgbColour)
    : display_(d), edge_(edge),
      bounds_(edge == Edge::Top ? Rect{monitor.left, monitor.top, monitor.right, monitor.top + height}
                                : Rect{monitor.left, monitor.bottom - height, monitor.right, monitor.bottom})
{
    window_ =
        XCreateSimpleWindow(d, DefaultRootWindow(d), bounds_.left, bounds_.top, static_cast<unsigned>(bounds_.width()),
                            static_cast<unsigned>(height), 0, 0, rgbColour);
    XStoreName(d, window_, "panel");
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits; an Atom has
    // that size, and so do the elements of partial below.
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom (each from the root window's edge), then the start and end of each.
    long partial[12] = {};
    if (edge == Edge::Top) {
        // Counted from the root window's top, not the monitor's: a panel of height 30 on a monitor
        // that starts at y 200 reserves 230. The end of the span is inclusive, hence right - 1.
        partial[2] = bounds_.bottom;
        partial[8] = bounds_.left;
        partial[9] = bounds_.right - 1;
    } else {
        // With a root height of 1080, a panel whose top is at 1040 reserves 40.
        partial[3] = DisplayHeight(d, DefaultScreen(d)) - bounds_.top;
        partial[10] = bounds_.left;
        partial[11] = bounds_.right - 1;
    }
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(partial), 12);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = bounds_.left;
    hints.y = bounds_.top;
    hints.width = bounds_.width();
    hints.height = height;
    XSetWMNormalHints(d, window_, &hints);
    // Mapped last, so that the type, strut and position hints are there when a window manager
    // first handles the window.
    XMapWindow(d, window_);
    XSync(d, False);
}

EdgePanel::~EdgePanel()
{
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

bool EdgePanel::waitReserved(Clock::duration timeout) const
{
    // The constructor's XSync does not wait for a window manager to act, so both the panel's place
    // and the work area are polled. The edge must match exactly.
    return pollUntil(timeout, [&] {
        const auto shown = readWindow(display_, window_);
        const auto area = workArea(display_);
        return shown && shown->bounds() == bounds_ && area &&
               (edge_ == Edge::Top ? area->top == bounds_.bottom : area->bottom == bounds_.top);
    });
}

}  // namespace wiblet::e2e
