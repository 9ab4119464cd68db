// A compositing manager for the end-to-end tests (see compositor.h).
#include "compositor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace wiblet::e2e {

namespace {

// Long enough for picom on a loaded machine: it reads every window of the screen before it takes the selection.
constexpr Clock::duration kSelectionDeadline = 15s;

}  // namespace

bool compositingManagerRuns(Display* d)
{
    // The convention gives each screen a selection of its own: for screen 0 the name is
    // _NET_WM_CM_S0. It has an owner exactly while some client holds it.
    const Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    return XGetSelectionOwner(d, selection) != 0;
}

std::string describe(CompositorKind kind)
{
    return kind == CompositorKind::Mutter ? "mutter" : "picom";
}

// Returns only once the started process holds the selection. A manager that already runs is
// refused first, since its ownership would pass for that of the new process.
Compositor::Compositor(const XServer& server, const std::filesystem::path& logDir, CompositorKind kind)
    : display_(server.display())
{
    if (compositingManagerRuns(display_))
        throw std::runtime_error("a compositing manager already runs on " + server.displayName());
    ProcessOptions options;
    options.env = server.clientEnvironment();
    if (kind == CompositorKind::Mutter) {
        options.argv = {"dbus-run-session", "--", "mutter", "--x11", "--replace"};
        // The memory backend keeps mutter from reading or changing the user's stored desktop
        // settings.
        options.env.set("GSETTINGS_BACKEND", "memory");
    } else {
        // An empty configuration keeps a user's own picom settings out of the tests.
        options.argv = {"picom", "--backend", "xrender", "--config", "/dev/null"};
    }
    options.logFile = logDir / (describe(kind) + ".log");
    process_.emplace(options);
    // The wait also ends when the process dies, so a failed start does not cost the whole
    // deadline. The second check tells the two outcomes apart.
    if (!pollUntil(kSelectionDeadline, [&] { return compositingManagerRuns(display_) || !process_->running(); }) ||
        !process_->running()) {
        // The log has to be copied before the reset, which destroys the process object it is read
        // through.
        const std::string log = process_->logTail();
        process_.reset();
        throw std::runtime_error(describe(kind) + " did not take the compositing manager selection:\n" + log);
    }
}

Compositor::~Compositor()
{
    stop();
}

// May be called again, as the destructor does: without a process it only waits for the selection
// to be free. False means that it still had an owner after 5 seconds.
bool Compositor::stop()
{
    if (process_) {
        process_->stop();
        process_.reset();
    }
    return pollUntil(5s, [&] { return !compositingManagerRuns(display_); });
}

bool Compositor::waitUntilRedirected(Clock::duration timeout) const
{
    // A window of the test's own, one pixel beyond the screen's corner: once it is redirected, it has a pixmap of
    // its own to name, and the screen's windows are the compositor's.
    XSetWindowAttributes attributes{};
    // Keeps a window manager from putting the probe in a frame: it must stay a direct child of the
    // root, since those are the windows a compositor redirects.
    attributes.override_redirect = True;
    const Window probe = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display_, probe);
    int major = 0;
    int minor = 4;
    // The Composite extension expects a client to negotiate the version before its other requests.
    XCompositeQueryVersion(display_, &major, &minor);
    const bool redirected = pollUntil(timeout, [&] {
        // Xlib hands out a pixmap id even if the server refuses the request, so the id proves
        // nothing. The error arrives with the XSync, and the display needs an error handler that
        // returns, as Xlib's default one ends the process.
        const Pixmap pixmap = XCompositeNameWindowPixmap(display_, probe);
        XSync(display_, False);
        // NOTE: a pixmap that could not be named does not exist: asking for its geometry fails.
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(display_, pixmap, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return false;
        // Each successful naming creates a reference that would otherwise outlive the probe.
        XFreePixmap(display_, pixmap);
        return true;
    });
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return redirected;
}

std::string Compositor::logTail() const
{
    return process_ ? process_->logTail() : std::string();
}

// Takes the selection without compositing anything, so compositingManagerRuns() says true while no
// window gets redirected by it.
StartingCompositor::StartingCompositor(Display* d) : display_(d)
{
    if (compositingManagerRuns(display_))
        throw std::runtime_error("a compositing manager already runs");
    owner_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, 0);
    const Atom selection =
        XInternAtom(display_, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    XSetSelectionOwner(display_, selection, owner_, CurrentTime);
    XSync(display_, False);
    // The server ignores a refused request without an error, so the owner is read back.
    if (XGetSelectionOwner(display_, selection) != owner_)
        throw std::runtime_error("the compositing manager selection could not be taken");
}

StartingCompositor::~StartingCompositor()
{
    release();
}

// Destroying the owner window makes the server clear the selection. The zeroed id makes a second
// call, such as the destructor's, do nothing.
void StartingCompositor::release()
{
    if (owner_ != 0) {
        XDestroyWindow(display_, owner_);
        XSync(display_, False);
        owner_ = 0;
    }
}

std::optional<int> windowDepth(Display* d, WindowId w)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) == 0)
        return std::nullopt;
    return attributes.depth;
}

// Once the reader runs, the connection and the places belong to its thread alone and need no lock.
// Only the maps are shared, under the mutex, and the stop flag is atomic.
struct MapRecorder::State {
    Display* display = nullptr;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::vector<MapEvent> maps;
    std::map<Window, Rect> places;  // the top-level windows' places as last announced
    std::thread reader;

    void run()
    {
        const int fd = ConnectionNumber(display);
        while (!stop) {
            while (XPending(display) > 0) {
                XEvent e{};
                XNextEvent(display, &e);
                if (e.type == CreateNotify) {
                    const XCreateWindowEvent& c = e.xcreatewindow;
                    // Right and bottom are exclusive: x 10 with width 30 gives right 40. The
                    // border is not counted.
                    places[c.window] = Rect{c.x, c.y, c.x + c.width, c.y + c.height};
                } else if (e.type == ConfigureNotify) {
                    const XConfigureEvent& c = e.xconfigure;
                    places[c.window] = Rect{c.x, c.y, c.x + c.width, c.y + c.height};
                } else if (e.type == DestroyNotify) {
                    places.erase(e.xdestroywindow.window);
                } else if (e.type == MapNotify) {
                    const XMapEvent& m = e.xmap;
                    // A window that existed before the recorder and has not moved since has no
                    // entry, so it gets a default Rect here.
                    MapEvent event{m.window, places[m.window], m.override_redirect != 0, 0, Clock::now()};
                    // Asked before locking, so that maps() never waits for a server round trip.
                    // The depth is 0 if the window has already gone.
                    event.depth = windowDepth(display, m.window).value_or(0);
                    const std::lock_guard lock(mutex);
                    maps.push_back(event);
                }
            }
            // The timeout bounds how long a stop request goes unnoticed. Events that Xlib has
            // already queued do not wake poll, so the queue must be drained before it.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }
};

MapRecorder::MapRecorder(const std::string& displayName) : state_(std::make_unique<State>())
{
    state_->display = XOpenDisplay(displayName.c_str());
    if (state_->display == nullptr)
        throw std::runtime_error("the map recorder cannot connect to " + displayName);
    XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
    // Makes the event selection take effect before the constructor returns, so that later maps are
    // not missed.
    XSync(state_->display, False);
    state_->reader = std::thread([s = state_.get()] { s->run(); });
}

MapRecorder::~MapRecorder()
{
    state_->stop = true;
    // The reader uses the connection until it ends, so the join must come before the close.
    state_->reader.join();
    XCloseDisplay(state_->display);
}

std::vector<MapEvent> MapRecorder::maps() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->maps;
}

DamageRecorder::DamageRecorder(const std::string& displayName, WindowId window)
{
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("the damage recorder cannot connect to " + displayName);
    int errorBase = 0;
    if (XDamageQueryExtension(display_, &eventBase_, &errorBase) == 0) {
        XCloseDisplay(display_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    // Raw rectangles report every damaged area as its own event, with no need to subtract damage
    // between reports.
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    XSync(display_, False);
}

DamageRecorder::~DamageRecorder()
{
    XCloseDisplay(display_);
}

// Returns the damage since the previous call, or since construction. The XSync first brings in the
// events for all drawing the server has already handled.
std::vector<Rect> DamageRecorder::take()
{
    std::vector<Rect> rects;
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent e{};
        XNextEvent(display_, &e);
        // The server assigns extension event numbers at run time, hence the offset from the
        // queried base.
        if (e.type == eventBase_ + XDamageNotify) {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            rects.push_back(Rect{d.area.x, d.area.y, d.area.x + d.area.width, d.area.y + d.area.height});
        }
    }
    return rects;
}

}  // namespace wiblet::e2e
