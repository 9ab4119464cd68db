// A compositing manager on a test's X server, and what the tests read of the windows it draws.
//
// Compositor starts picom with its xrender backend and no configuration file (no shadows, no fading, nothing
// of a user's own) on the server, in a process group of its own, and waits until it owns the screen's
// compositing manager selection (_NET_WM_CM_S0): that is how programs tell that a compositor runs.
// Destruction (or stop) ends it and waits until the selection has no owner.
//
// Limits: picom redirects the screen's windows a moment after it takes the selection; what it draws is read
// back from the root window, as any screen pixel is (ScreenImage).
#pragma once

#include "process.h"
#include "x_harness.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace wiblet::e2e {

class Compositor {
public:
    // Throws std::runtime_error when picom cannot be started or does not take the selection in time.
    Compositor(const XServer& server, const std::filesystem::path& logDir);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Ends it and waits until no compositing manager owns the selection; false when one still does.
    bool stop();
    [[nodiscard]] std::string logTail() const;

private:
    Display* display_;
    std::optional<ChildProcess> picom_;
};

// Whether some client owns the compositing manager selection of the screen now.
bool compositingManagerRuns(Display* d);

// The window's depth in bits (32 for a window with alpha); nothing when it is gone.
std::optional<int> windowDepth(Display* d, WindowId w);

}  // namespace wiblet::e2e
