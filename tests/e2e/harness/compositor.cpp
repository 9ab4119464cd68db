// A compositing manager for the end-to-end tests (see compositor.h).
#include "compositor.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace wiblet::e2e {

namespace {

// Long enough for picom on a loaded machine: it reads every window of the screen before it takes the selection.
constexpr Clock::duration kSelectionDeadline = 15s;

}  // namespace

bool compositingManagerRuns(Display* d)
{
    // The name ends in the default screen's number, so screen 0 gives _NET_WM_CM_S0. A selection
    // without an owner reads as None, which is 0.
    const Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    return XGetSelectionOwner(d, selection) != 0;
}

Compositor::Compositor(const XServer& server, const std::filesystem::path& logDir) : display_(server.display())
{
    // Must come before picom starts: another manager's ownership would satisfy the wait below at
    // once, whatever picom did.
    if (compositingManagerRuns(display_))
        throw std::runtime_error("a compositing manager already runs on " + server.displayName());
    ProcessOptions options;
    options.argv = {"picom", "--backend", "xrender", "--config", "/dev/null"};
    options.env = server.clientEnvironment();
    options.logFile = logDir / "picom.log";
    picom_.emplace(options);
    // The wait also ends when picom exits, so a failed start does not use up the whole deadline.
    // That makes its result true as well, hence the second look at running().
    if (!pollUntil(kSelectionDeadline, [&] { return compositingManagerRuns(display_) || !picom_->running(); }) ||
        !picom_->running()) {
        // Read before the reset, which destroys the process object that gives the log.
        const std::string log = picom_->logTail();
        picom_.reset();
        throw std::runtime_error("picom did not take the compositing manager selection:\n" + log);
    }
}

Compositor::~Compositor()
{
    stop();
}

bool Compositor::stop()
{
    // A repeated call, such as the destructor's after an explicit stop, finds picom_ empty and
    // only waits for the selection again.
    if (picom_) {
        picom_->stop();
        picom_.reset();
    }
    return pollUntil(5s, [&] { return !compositingManagerRuns(display_); });
}

std::string Compositor::logTail() const
{
    return picom_ ? picom_->logTail() : std::string();
}

std::optional<int> windowDepth(Display* d, WindowId w)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) == 0)
        return std::nullopt;
    return attributes.depth;
}

}  // namespace wiblet::e2e
