// A compositing manager on a test's X server, and what the tests read of the windows it draws.
//
// Compositor starts picom with its xrender backend and no configuration file (no shadows, no fading, nothing
// of a user's own) on the server, or mutter --x11 (the window manager and compositor of GNOME on X11, in a
// D-Bus session of its own, with settings in memory only) in openbox's place, in a process group of its own,
// and waits until it owns the screen's compositing manager selection (_NET_WM_CM_S0): that is how programs
// tell that a compositor runs. Destruction (or stop) ends it and waits until the selection has no owner;
// openbox does not come back after mutter.
//
// Limits: picom redirects the screen's windows a moment after it takes the selection (waitUntilRedirected waits
// for that); what it draws is read back from the root window, as any screen pixel is (ScreenImage).
#pragma once

#include "process.h"
#include "x_harness.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace wiblet::e2e {

enum class CompositorKind { Picom, Mutter };

std::string describe(CompositorKind kind);

class Compositor {
public:
    // Throws std::runtime_error when the compositor cannot be started or does not take the selection in time.
    Compositor(const XServer& server, const std::filesystem::path& logDir, CompositorKind kind = CompositorKind::Picom);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Ends it and waits until no compositing manager owns the selection; false when one still does.
    bool stop();
    // Waits until it has redirected the screen's windows (a window made now is drawn by it from the start);
    // false when it has not within the time.
    bool waitUntilRedirected(Clock::duration timeout) const;
    [[nodiscard]] std::string logTail() const;

private:
    Display* display_;
    std::optional<ChildProcess> process_;
};

// A client of the test's own that owns the compositing manager selection and draws nothing: a compositing manager
// as it is between taking the selection and redirecting the screen's windows, for as long as a test likes.
// Destruction (or release) gives the selection up.
class StartingCompositor {
public:
    explicit StartingCompositor(Display* d);
    ~StartingCompositor();
    StartingCompositor(const StartingCompositor&) = delete;
    StartingCompositor& operator=(const StartingCompositor&) = delete;

    void release();

private:
    Display* display_;
    WindowId owner_ = 0;
};

// Whether some client owns the compositing manager selection of the screen now.
bool compositingManagerRuns(Display* d);

// The window's depth in bits (32 for a window with alpha); nothing when it is gone.
std::optional<int> windowDepth(Display* d, WindowId w);

// A top-level window (a child of the root) mapped, as the X server announced it (MapNotify), with its place and
// depth at that moment (depth 0 when it was gone before it could be asked).
struct MapEvent {
    WindowId window = 0;
    Rect bounds;
    bool overrideRedirect = false;
    int depth = 0;
    Clock::time_point seen;
};

// Records every map of a top-level window from now on, over a connection of its own, read by a thread of its
// own, so that none is missed however briefly the window shows. The places come from the windows' create and
// configure events, so a window that is placed and mapped at once is seen where it was mapped.
class MapRecorder {
public:
    explicit MapRecorder(const std::string& displayName);
    ~MapRecorder();
    MapRecorder(const MapRecorder&) = delete;
    MapRecorder& operator=(const MapRecorder&) = delete;

    // The maps so far, oldest first.
    [[nodiscard]] std::vector<MapEvent> maps() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the X server reports damaged in one window from now on (DamageReportRawRectangles, over a connection of its
// own): each drawing request's damage as its own rectangle, as a compositing manager learns of it.
class DamageRecorder {
public:
    DamageRecorder(const std::string& displayName, WindowId window);
    ~DamageRecorder();
    DamageRecorder(const DamageRecorder&) = delete;
    DamageRecorder& operator=(const DamageRecorder&) = delete;

    // The rectangles reported since the last call (window coordinates), oldest first.
    [[nodiscard]] std::vector<Rect> take();

private:
    Display* display_ = nullptr;
    unsigned long damage_ = 0;
    int eventBase_ = 0;
};

}  // namespace wiblet::e2e
