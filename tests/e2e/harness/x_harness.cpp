// A private X server and the queries of the end-to-end tests (see x_harness.h).
#include "x_harness.h"

#include "x_authority.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace wiblet::e2e {
namespace {

using test_support::kCookieName;
using test_support::randomCookie;
using test_support::writeAuthority;

// Windows can vanish between a tree walk and the next request on them; such errors are expected and counted,
// never fatal (Xlib's default handler would end the test process). Errors are handled on the thread that
// reads the connection, so each thread counts its own.
thread_local unsigned long g_xErrors = 0;

// Installed for the whole process by the XServer constructor. Xlib ignores the returned value, and
// a handler must not send requests on the connection, so it does nothing but count. A function
// that wants to know whether its requests failed notes g_xErrors first and asks noErrorSince
// afterwards.
int countXError(Display*, XErrorEvent*)
{
    ++g_xErrors;
    return 0;
}

// True when the requests since `before` raised no X error.
bool noErrorSince(Display* d, unsigned long before)
{
    // Requests without a reply fail asynchronously: their errors may still be on the way when the
    // call has returned. The round trip brings them all to the handler before the counter is
    // compared.
    XSync(d, False);
    return g_xErrors == before;
}

// Reads the display number that Xvfb writes to -displayfd once it listens.
std::string readDisplayNumber(int fd, ChildProcess& xvfb, Clock::duration timeout)
{
    // Fixed once, so that neither interrupted polls nor a number that arrives in pieces can
    // prolong the wait.
    const auto deadline = Clock::now() + timeout;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw std::runtime_error("Xvfb did not report its display in time:\n" + xvfb.logTail());
        pollfd p{fd, POLLIN, 0};
        // Waits at most 200 ms at a time, then the deadline is looked at again; a wait cut short
        // by a signal counts as a round without data.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
        if (r < 0 && errno != EINTR)
            throw std::runtime_error("poll on Xvfb's display pipe failed");
        if (r <= 0)
            continue;
        char buf[32];
        // End of file arrives once no process holds the writing end any more. That is why the
        // constructor closes its own copy before it calls this: with that copy open, an Xvfb that
        // died would be noticed only at the deadline.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("Xvfb ended before it reported its display:\n" + xvfb.logTail());
        text.append(buf, static_cast<std::size_t>(n));
    }
    // What follows the first newline is dropped, and the rest must be digits alone: "99\n" gives
    // the display name ":99".
    text.resize(text.find('\n'));
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::runtime_error("Xvfb reported a strange display '" + text + "'");
    return ":" + text;
}

// The values of a property of 32-bit items of the type (at most `most` of them); empty when the
// window has none of that type and format.
std::vector<unsigned long> longsProperty(Display* d, Window w, Atom property, Atom wantedType, long most)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // NOTE: Xlib hands 32-bit items over as longs, whatever the size of a long.
    if (XGetWindowProperty(d, w, property, 0, most, False, wantedType, &type, &format, &count, &after, &data) ==
            Success &&
        type == wantedType && format == 32 && data != nullptr) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    // Xlib may have allocated a buffer even when the type or format did not match, so it is freed
    // whatever the test above said.
    if (data != nullptr)
        XFree(data);
    return values;
}

// Nothing when the property is missing or of another type. A stored 0 does come back as a value,
// so a caller to whom "no window" matters has to look for 0 as well.
std::optional<Window> windowProperty(Display* d, Window w, Atom property)
{
    const std::vector<unsigned long> values = longsProperty(d, w, property, XA_WINDOW, 1);
    if (values.size() != 1)
        return std::nullopt;
    return static_cast<Window>(values.front());
}

// The window's parent; nothing when the server does not know the window.
std::optional<Window> parentOf(Display* d, Window w)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    // The children are not wanted here, but Xlib allocates the list all the same. For the root
    // window itself the parent handed back is 0.
    if (children != nullptr)
        XFree(children);
    return parent;
}

// openbox is managing once the root names a check window that names itself.
bool windowManagerReady(Display* d)
{
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // Taken before both reads: the root may still name a check window that is gone, and the
    // BadWindow error from asking that window must make the answer false.
    const unsigned long before = g_xErrors;
    const auto child = windowProperty(d, DefaultRootWindow(d), check);
    if (!child)
        return false;
    const auto self = windowProperty(d, *child, check);
    return noErrorSince(d, before) && self && *self == *child;
}

// NOTE: openbox names its check window before its event loop runs, and a map request that comes in that gap
// sits in its queue, unanswered (the window stays unmapped), until some later event wakes it. So a probe window
// is mapped and openbox is woken with property changes on the root until it has reparented the probe.
bool windowManagerManages(Display* d, Clock::duration timeout)
{
    const Window root = DefaultRootWindow(d);
    const Atom poke = XInternAtom(d, "_WIBLET_E2E_POKE", False);
    // An ordinary window, not override-redirect, so that the map request goes to the window
    // manager. The test relies on the manager putting it into a frame: a manager that leaves
    // clients as children of the root would never pass.
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    long pokes = 0;
    const bool managed = pollUntil(timeout, [&] {
        ++pokes;
        XChangeProperty(d, root, poke, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pokes), 1);
        XSync(d, False);
        const auto parent = parentOf(d, probe);
        return parent && *parent != root;
    });
    // Removed whether or not the wait succeeded, so that neither the probe nor the property is
    // left on the screen the tests look at.
    XDestroyWindow(d, probe);
    XDeleteProperty(d, root, poke);
    XSync(d, False);
    return managed;
}

// Accepts any type with 8-bit items, so that old STRING names and UTF8_STRING names are read
// alike. The length asked for counts units of four bytes: 256 of them make 1024 bytes, and a
// longer text is cut there. A missing property gives an empty string.
std::string textProperty(Display* d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, property, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        format == 8 && data != nullptr) {
        text.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr)
        XFree(data);
    return text;
}

// Walks the tree depth first and adds each match before its descendants. An unmapped window ends
// its branch, since nothing below it can be viewable. Either of the two name properties may match;
// an empty `name` would match windows that have no name.
void collectNamed(Display* d, Window w, Atom netName, std::string_view name, std::vector<WindowState>& out)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) == 0 || attributes.map_state == IsUnmapped)
        return;
    if (attributes.map_state == IsViewable &&
        (textProperty(d, w, XA_WM_NAME) == name || textProperty(d, w, netName) == name)) {
        // readWindow looks at the window afresh, so one that vanished or was unmapped since the
        // test above is left out.
        if (auto state = readWindow(d, w))
            out.push_back(*state);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0)
        return;
    // Copied and freed before the recursion, so that no list of Xlib's is held while the levels
    // below are walked.
    const std::vector<Window> list(children, children + count);
    if (children != nullptr)
        XFree(children);
    for (Window child : list)
        collectNamed(d, child, netName, name, out);
}

// The number of zero bits below the mask's lowest set bit: 0xff00 gives 8. A mask of 0 gives 0;
// without that test the loop would never end.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a colour channel of any width to 0..255. With the 5-bit mask 0xf800 the largest value is
// 31, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131; an 8-bit channel comes out unchanged.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // A mask of 0 would make `max` 0 and the division below fail.
    if (mask == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> shiftOf(mask);
    const unsigned long max = mask >> shiftOf(mask);
    return static_cast<std::uint8_t>(value * 255 / max);
}

}  // namespace

std::string describe(const Rect& r)
{
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
}

// Gives the full count but writes out no more than 60 rectangles, to keep a failure message
// readable when a shape has hundreds.
std::string describe(const std::vector<Rect>& rects)
{
    std::ostringstream s;
    s << rects.size() << " rectangles:";
    for (std::size_t i = 0; i < rects.size() && i < 60; ++i)
        s << " " << describe(rects[i]);
    if (rects.size() > 60)
        s << " ...";
    return s.str();
}

std::string describe(const Rgb& c)
{
    std::ostringstream s;
    // The conversion to int matters: a byte-sized channel would be printed as a character.
    s << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
    return s.str();
}

std::string describe(const WindowState& w)
{
    std::ostringstream s;
    // std::hex stays in force on the stream, so std::dec has to follow the id or the sizes would
    // be printed in hexadecimal too.
    s << "window 0x" << std::hex << w.id << std::dec << " " << w.width << "x" << w.height << " at " << w.left << ","
      << w.top << (w.overrideRedirect ? " (override-redirect)" : "");
    return s.str();
}

void XServer::DisplayCloser::operator()(Display* d) const
{
    XCloseDisplay(d);
}

XServer::XServer(const std::filesystem::path& workDir, ScreenLayout layout)
    : XServer(workDir, std::move(layout), WindowManagerKind::Openbox)
{
}

// Brings the desktop up in a fixed order: authority file, Xvfb, the test's own connection, the
// monitors, the window manager. Each step needs the one before it, and a failure in one throws
// with the log of the process concerned where there is one. When the constructor returns, the
// window manager has been seen managing a window.
XServer::XServer(const std::filesystem::path& workDir, ScreenLayout layout, WindowManagerKind manager)
    : layout_(std::move(layout)), workDir_(workDir), authFile_(workDir / "Xauthority"), manager_(manager)
{
    // NOTE: the shape recorder reads a connection of its own on another thread.
    static const bool threadsReady = XInitThreads() != 0;
    if (!threadsReady)
        throw std::runtime_error("Xlib cannot run on more than one thread");
    // The handler belongs to the process, not to a connection, so it also covers connections that
    // other classes here open for themselves.
    XSetErrorHandler(countXError);
    // One cookie serves both sides: Xvfb and the client programs read it from the file, while this
    // process hands it to Xlib directly further down. The file must exist before Xvfb starts,
    // which is given its path.
    const auto cookie = randomCookie();
    writeAuthority(authFile_, cookie);

    // Close-on-exec keeps both ends from leaking into other children; a stray copy of the writing
    // end would hide Xvfb's death from readDisplayNumber. Xvfb gets its end as descriptor 3, the
    // number named after -displayfd.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    ProcessOptions xvfbOptions;
    // The 96 dpi agree with the millimetres that setMonitor works out. With -noreset the server
    // does not start over when its last client leaves, which would wipe the properties on the root
    // window.
    xvfbOptions.argv = {"Xvfb",
                        "-displayfd",
                        "3",
                        "-screen",
                        "0",
                        std::to_string(layout_.width) + "x" + std::to_string(layout_.height) + "x24",
                        "-dpi",
                        "96",
                        "-nolisten",
                        "tcp",
                        "-noreset",
                        "-auth",
                        authFile_.string()};
    xvfbOptions.logFile = workDir / "Xvfb.log";
    xvfbOptions.passFdAs3 = fds[1];
    try {
        xvfb_.emplace(xvfbOptions);
        ::close(fds[1]);
        // Marks the end as closed, so that the handler below does not close it a second time when
        // readDisplayNumber throws. By then the number could belong to another file.
        fds[1] = -1;
        displayName_ = readDisplayNumber(fds[0], *xvfb_, 20s);
    } catch (...) {
        ::close(fds[0]);
        // Still open only when starting the process itself failed. A constructor that throws gets
        // no destructor call, so both ends have to be closed here.
        if (fds[1] >= 0)
            ::close(fds[1]);
        throw;
    }
    ::close(fds[0]);

    // Sets the credentials for the connections this process opens from now on, including those of
    // ShapeRecorder and ActivationRequestWatch, so XAUTHORITY need not be set in the test's own
    // environment. It is one setting for the process: a later XServer replaces it with its own
    // cookie.
    XSetAuthorization(const_cast<char*>(kCookieName.data()), static_cast<int>(kCookieName.size()),
                      const_cast<char*>(cookie.data()), static_cast<int>(cookie.size()));
    display_.reset(XOpenDisplay(displayName_.c_str()));
    if (!display_)
        throw std::runtime_error("cannot connect to Xvfb on " + displayName_ + ":\n" + xvfb_->logTail());
    // NOTE: before the window manager, so that it starts on the monitors; the connection above stays open all
    // along, for Xvfb forgets the monitors made by clients when its last client leaves.
    if (!layout_.monitors.empty())
        makeMonitors();
    startWindowManager();
}

// The names appear in failure messages and also form the log's file name in startWindowManager, so
// they must differ from each other and be fit for a file name.
std::string nameOf(WindowManagerKind manager)
{
    switch (manager) {
    case WindowManagerKind::Openbox:
        return "openbox";
    case WindowManagerKind::OpenboxWithTint2:
        return "openbox_tint2";
    case WindowManagerKind::I3:
        return "i3";
    case WindowManagerKind::Xfwm4:
        return "xfwm4";
    case WindowManagerKind::Xfwm4Composited:
        return "xfwm4_composited";
    case WindowManagerKind::KwinX11:
        return "kwin_x11";
    case WindowManagerKind::Mutter:
        return "mutter";
    case WindowManagerKind::Fluxbox:
        return "fluxbox";
    case WindowManagerKind::Icewm:
        return "icewm";
    }
    // Reached only by a value outside the enumeration. With no default label in the switch, a
    // compiler can warn about a kind that was added but not handled.
    return "unknown";
}

// Decides whether startWindowManager also waits for a compositing manager to announce itself. A
// kind wrongly listed here would make that wait run out and the start fail.
bool composites(WindowManagerKind manager)
{
    return manager == WindowManagerKind::Xfwm4Composited || manager == WindowManagerKind::KwinX11 ||
           manager == WindowManagerKind::Mutter;
}

// Starts the manager chosen and returns only when the desktop is ready for tests: the manager
// answers map requests, a compositor, if there is one, has taken its selection, and a task bar or
// panel, if there is one, has reserved its place. A stage that does not come in time throws with
// the logs.
void XServer::startWindowManager()
{
    const std::filesystem::path home = workDir_ / "home";
    std::filesystem::create_directories(home);
    ProcessOptions wmOptions;
    wmOptions.env = clientEnvironment();
    // Home, settings, data, cache and runtime folders all lie under the work folder, so that the
    // personal settings of whoever runs the tests have no influence and nothing is written into
    // their home.
    wmOptions.env.set("HOME", home.string());
    wmOptions.env.set("XDG_CONFIG_HOME", (workDir_ / "config").string());
    wmOptions.env.set("XDG_DATA_HOME", (home / ".local/share").string());
    wmOptions.env.set("XDG_CACHE_HOME", (home / ".cache").string());
    wmOptions.env.set("XDG_RUNTIME_DIR", (home / "runtime").string());
    std::filesystem::create_directories(home / "runtime");
    // The XDG base directory rules want the runtime folder open to its owner alone, and programs
    // may refuse or complain about one with wider access.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // Without these two a manager could reach the session of the person at the machine and
    // register with it or take settings from it.
    wmOptions.env.unset("DBUS_SESSION_BUS_ADDRESS");
    wmOptions.env.unset("SESSION_MANAGER");
    wmOptions.workingDir = home;
    wmOptions.logFile = workDir_ / (nameOf(manager_) + ".log");
    // NOTE: the desktops that talk to their settings and session over D-Bus get a session bus of their own,
    // which ends with them.
    const std::vector<std::string> ownBus{"dbus-run-session", "--"};
    switch (manager_) {
    case WindowManagerKind::Openbox:
    case WindowManagerKind::OpenboxWithTint2:
        // The variant with tint2 starts the same openbox; its panel follows at the end of this
        // method, once openbox manages windows.
        wmOptions.argv = {"openbox", "--sm-disable"};
        // NOTE: the system's default configuration, not a personal one, so that every machine runs the same
        // desktop.
        if (std::filesystem::exists("/etc/xdg/openbox/rc.xml"))
            wmOptions.argv.insert(wmOptions.argv.end(), {"--config-file", "/etc/xdg/openbox/rc.xml"});
        break;
    case WindowManagerKind::I3: {
        // Its defaults without the bar (and the status program the system's configuration starts).
        const std::filesystem::path config = workDir_ / "i3.config";
        // i3 takes the first line as the statement of the configuration's version instead of
        // guessing it. The stream is a temporary, so the file is written and closed at the end of
        // this statement, before i3 is started.
        std::ofstream(config) << "# i3 config file (v4)\nfont pango:monospace 8\n";
        wmOptions.argv = {"i3", "-c", config.string()};
        break;
    }
    case WindowManagerKind::Xfwm4:
    case WindowManagerKind::Xfwm4Composited:
        // The command becomes "dbus-run-session -- xfwm4 ...". The child process watched below is
        // then dbus-run-session, which ends when the manager does, so running() still tells
        // whether the manager lives.
        wmOptions.argv = ownBus;
        wmOptions.argv.insert(wmOptions.argv.end(),
                              {"xfwm4", "--sm-client-disable",
                               manager_ == WindowManagerKind::Xfwm4 ? "--compositor=off" : "--compositor=on"});
        break;
    case WindowManagerKind::KwinX11:
        wmOptions.argv = ownBus;
        wmOptions.argv.insert(wmOptions.argv.end(), {"kwin_x11", "--replace"});
        break;
    case WindowManagerKind::Mutter:
        wmOptions.argv = ownBus;
        wmOptions.argv.insert(wmOptions.argv.end(), {"mutter", "--x11", "--replace", "--sm-disable"});
        break;
    case WindowManagerKind::Fluxbox:
        wmOptions.argv = {"fluxbox"};
        break;
    case WindowManagerKind::Icewm:
        wmOptions.argv = {"icewm"};
        break;
    }
    // The wait that follows also ends when the process has died, so that a failed start is
    // reported at once and not after a minute. Since the wait succeeds in that case too, running()
    // is asked once more before the probe window is tried.
    windowManager_.emplace(wmOptions);
    const std::string name = nameOf(manager_);
    // NOTE: the desktops that start a compositor, a settings daemon and a GL context on a software renderer
    // take several seconds on a busy machine.
    if (!pollUntil(60s, [&] { return windowManagerReady(display()) || !windowManager_->running(); }) ||
        !windowManager_->running() || !windowManagerManages(display(), 30s)) {
        throw std::runtime_error(name + " did not come up on " + displayName_ + ":\n" + windowManagerLog());
    }
    if (composites(manager_)) {
        // A compositing manager owns the selection _NET_WM_CM_S0 for screen 0, and programs look
        // at its owner to learn whether translucent windows will work. The window manager can be
        // ready some time before that.
        const Atom selection = XInternAtom(display(), "_NET_WM_CM_S0", False);
        if (!pollUntil(30s, [&] { return XGetSelectionOwner(display(), selection) != 0; }))
            throw std::runtime_error(name + " did not start compositing on " + displayName_ + ":\n" +
                                     windowManagerLog());
    }
    if (manager_ == WindowManagerKind::Fluxbox || manager_ == WindowManagerKind::Icewm) {
        // Their own task bar along the bottom: the work area ends above it once it is up.
        if (!pollUntil(30s, [&] {
                // No work area at all counts as not ready yet. On a screen 800 high a bar of 30
                // gives a bottom of 770, which passes; a bar on another side would leave the
                // bottom at 800 and the wait would run out.
                const auto area = workArea(display());
                return area && area->bottom < layout_.height;
            }))
            throw std::runtime_error(name + "'s task bar did not reserve its place on " + displayName_ + ":\n" +
                                     windowManagerLog());
    }
    if (manager_ == WindowManagerKind::OpenboxWithTint2) {
        // A copy of the manager's options, so that the panel gets the same display, home and
        // private folders; only the command and the log differ.
        ProcessOptions panelOptions = wmOptions;
        panelOptions.argv = {"tint2"};
        panelOptions.logFile = workDir_ / "tint2.log";
        panel_.emplace(panelOptions);
        // Its panel reserves the bottom of the screen: the work area ends above it.
        if (!pollUntil(30s, [&] {
                const auto area = workArea(display());
                return area && area->bottom < layout_.height;
            }))
            throw std::runtime_error("tint2's panel did not reserve its place on " + displayName_ + ":\n" +
                                     windowManagerLog());
    }
}

// The limit applies to each log separately, so with a panel the result can be about twice as long.
// Empty when no manager has been started, so it can be used in messages at any stage.
std::string XServer::windowManagerLog(std::size_t maxBytes) const
{
    std::string log = windowManager_ ? windowManager_->logTail(maxBytes) : std::string();
    if (panel_)
        log += "\n" + panel_->logTail(maxBytes);
    return log;
}

// Runs xrandr as a client of this server and returns all it printed. With XrandrFailure::Ignored
// the text comes back even when the program failed, and the caller gets no other sign of the
// failure.
std::string XServer::xrandr(std::vector<std::string> arguments, XrandrFailure failure) const
{
    ProcessOptions options;
    options.env = clientEnvironment();
    options.logFile = workDir_ / "xrandr.log";
    // The whole file is returned as this run's output, so what an earlier call left must go first.
    // makeMonitors depends on it: it compares the very start of the text.
    std::filesystem::remove(options.logFile);
    // From here on the program's name is element 0, which makes at(1) in the message below the
    // caller's first argument, the option that failed.
    arguments.insert(arguments.begin(), "xrandr");
    options.argv = arguments;
    const ExitStatus status = runToEnd(options, 20s);
    std::ifstream log(options.logFile);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if ((!status.exited() || status.code() != 0) && failure == XrandrFailure::Throws)
        throw std::runtime_error("xrandr " + arguments.at(1) + " failed (" + status.describe() + "):\n" + text);
    return text;
}

void XServer::setMonitor(const ServerMonitor& monitor) const
{
    // NOTE: RandR does not take a monitor of a name it has already: the old one goes first (no such monitor
    // is no failure), as when a monitor is unplugged and plugged in elsewhere.
    xrandr({"--delmonitor", monitor.name}, XrandrFailure::Ignored);
    // Width/millimetres x height/millimetres + left + top, at 96 dpi; "*" in front makes it the primary.
    const auto millimetres = [](int pixels) { return std::to_string(pixels * 254 / 960); };
    const Rect& b = monitor.bounds;
    // A primary monitor named M at (1920,0)-(3200,1024) becomes "*M" with
    // "1280/338x1024/270+1920+0", since 1280 * 254 / 960 is 338 after rounding down. "none" says
    // that no output belongs to the monitor.
    xrandr({"--setmonitor", (monitor.primary ? "*" : "") + monitor.name,
            std::to_string(b.width()) + "/" + millimetres(b.width()) + "x" + std::to_string(b.height()) + "/" +
                millimetres(b.height()) + "+" + std::to_string(b.left) + "+" + std::to_string(b.top),
            "none"});
}

void XServer::removeMonitor(const std::string& name) const
{
    xrandr({"--delmonitor", name});
}

void XServer::makeMonitors() const
{
    for (const ServerMonitor& monitor : layout_.monitors)
        setMonitor(monitor);
    // NOTE: Xvfb's one output still makes a monitor of the whole screen while it shows; switched off, it leaves
    // the monitors made above alone. The screen keeps its size.
    xrandr(
        {"--output", "screen", "--off", "--fb", std::to_string(layout_.width) + "x" + std::to_string(layout_.height)});
    // Checked against the server's own list, since the tests depend on the number of monitors. The
    // newline belongs to the text compared: without it "Monitors: 1" would also accept a list of
    // 12.
    const std::string listed = xrandr({"--listmonitors"});
    if (listed.rfind("Monitors: " + std::to_string(layout_.monitors.size()) + "\n", 0) != 0)
        throw std::runtime_error("RandR does not announce the monitors asked for:\n" + listed);
}

XServer::~XServer()
{
    // The window manager first and the connection before the server, so that nobody sees the server vanish.
    panel_.reset();
    windowManager_.reset();
    // Xlib's default reaction to a connection that breaks is to end the process, so the test's own
    // connection has to be closed while Xvfb still runs.
    display_.reset();
    xvfb_.reset();
}

// The environment for programs that are to run on this server: the test's own, with display and
// authority replaced. The Wayland display is removed and Qt told to use xcb, since on a Wayland
// desktop a program could otherwise open its window there, where the test would not see it.
Environment XServer::clientEnvironment() const
{
    Environment env = Environment::inherited();
    env.set("DISPLAY", displayName_);
    env.set("XAUTHORITY", authFile_.string());
    env.unset("WAYLAND_DISPLAY");
    env.set("QT_QPA_PLATFORM", "xcb");
    return env;
}

std::vector<WindowState> findViewableWindows(Display* d, std::string_view name)
{
    std::vector<WindowState> out;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    collectNamed(d, DefaultRootWindow(d), netName, name, out);
    // Collects the errors from windows that vanished during the walk now, so that they do not fall
    // into the count of a later caller.
    XSync(d, False);
    return out;
}

// Looks at the root's direct children alone, whether mapped or not, and returns them from bottom
// to top. A window that a manager has put into a frame is no such child, so it is found here only
// if the frame carries the name; findViewableWindows searches the whole tree.
std::vector<WindowId> topLevelWindowsNamed(Display* d, std::string_view name)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<WindowId> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return out;
    const std::vector<Window> order(children, children + count);  // bottom to top
    if (children != nullptr)
        XFree(children);
    for (const Window w : order) {
        // NOTE: a window gone meanwhile has no name.
        if (windowName(d, w) == name)
            out.push_back(w);
    }
    return out;
}

// Gives the window's inside, without border or frame, in root coordinates; nothing when it is
// gone, unmapped or has an unmapped ancestor. The position comes from translating the corner
// (0,0), because the attributes give it relative to the parent, which for a managed window is the
// frame.
std::optional<WindowState> readWindow(Display* d, Window w)
{
    const unsigned long before = g_xErrors;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    // The window may have vanished between the two requests; a state put together from before and
    // after would be wrong.
    if (!noErrorSince(d, before))
        return std::nullopt;
    return WindowState{w, x, y, attributes.width, attributes.height, attributes.override_redirect != 0};
}

namespace {

// The rectangles are relative to the window's own corner. An empty list means that the shape is
// empty, nothing means that the request failed; since the count is 0 in both cases, the error
// counter has to tell them apart.
std::optional<std::vector<Rect>> shapeRectangles(Display* d, Window w, int kind)
{
    const unsigned long before = g_xErrors;
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        out.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    }
    if (rects != nullptr)
        XFree(rects);
    if (!noErrorSince(d, before))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<Rect>> boundingShape(Display* d, Window w)
{
    return shapeRectangles(d, w, ShapeBounding);
}

std::optional<std::vector<Rect>> inputShape(Display* d, Window w)
{
    return shapeRectangles(d, w, ShapeInput);
}

std::optional<std::vector<Rect>> boundingShapeOnScreen(Display* d, Window w)
{
    // Position and shape are two requests. While the server is grabbed, no other client can move
    // or reshape the window between them, so the two belong together.
    XGrabServer(d);
    const auto place = readWindow(d, w);
    auto shape = place ? shapeRectangles(d, w, ShapeBounding) : std::nullopt;
    XUngrabServer(d);
    // The release waits in Xlib's buffer until something sends it. Without the flush all other
    // clients would stay blocked until the next request that goes out.
    XFlush(d);
    if (!shape)
        return std::nullopt;
    for (auto& r : *shape)
        r = Rect{r.left + place->left, r.top + place->top, r.right + place->left, r.bottom + place->top};
    return shape;
}

// Adds up the areas as they are, so overlapping rectangles count twice. The lists that the X
// server returns for a shape do not overlap.
long totalArea(const std::vector<Rect>& rects)
{
    long area = 0;
    for (const auto& r : rects)
        area += r.area();
    return area;
}

ScreenImage::ScreenImage(Display* d, const Rect& area) : area_(area)
{
    // The server refuses an area that does not lie wholly on the screen; Xlib then returns null
    // and the constructor throws. Pixels are stored row by row from the top, the order in which
    // at() looks them up.
    XImage* image = XGetImage(d, DefaultRootWindow(d), area.left, area.top, static_cast<unsigned>(area.width()),
                              static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    if (image == nullptr)
        throw std::runtime_error("XGetImage failed for " + describe(area));
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    pixels_.reserve(static_cast<std::size_t>(area.area()));
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            // XGetPixel takes care of the image's byte order and row padding, so the colour masks
            // of the visual can be applied to the value directly.
            const unsigned long p = XGetPixel(image, x, y);
            pixels_.push_back(
                {channel(p, visual->red_mask), channel(p, visual->green_mask), channel(p, visual->blue_mask)});
        }
    }
    XDestroyImage(image);
}

Rgb ScreenImage::at(int rootX, int rootY) const
{
    if (!area_.contains(rootX, rootY))
        throw std::out_of_range("pixel outside the grabbed area");
    // For an area that starts at (100,50) and is 10 wide, the pixel (103,52) has the index 2 * 10
    // + 3 = 23.
    return pixels_[static_cast<std::size_t>((rootY - area_.top) * area_.width() + (rootX - area_.left))];
}

void movePointer(Display* d, int rootX, int rootY)
{
    // The -1 stands for the screen the pointer is on. The last argument of the XTest calls is a
    // delay in milliseconds, not a time stamp; CurrentTime is 0, so the event happens at once.
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XSync(d, False);
}

// The pauses keep the three events apart: the program under the pointer has time to notice its
// arrival before the press, and the button stays down for a moment as with a real click.
void clickAt(Display* d, int rootX, int rootY, unsigned button)
{
    movePointer(d, rootX, rootY);
    sleepFor(50ms);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    sleepFor(30ms);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

OwnWindow::OwnWindow(Display* d, const Rect& where, unsigned long rgbColour, const std::string& title, Managed managed)
    : display_(d)
{
    // The colour goes to the server as the background's pixel value, without a colour being
    // allocated. The server paints the background itself, so the window needs no drawing code and
    // no handling of expose events.
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), where.left, where.top, static_cast<unsigned>(where.width()),
                                  static_cast<unsigned>(where.height()), 0, 0, rgbColour);
    // Must happen before the window is mapped: the flag is looked at when the map request comes
    // in, and a window without it goes to the window manager.
    if (managed == Managed::No) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(d, window_, CWOverrideRedirect, &attributes);
    }
    XSelectInput(d, window_, ButtonPressMask);
    XStoreName(d, window_, title.c_str());
    XSizeHints hints{};
    // NOTE: static gravity, so that a later move request names the inside corner, whatever the frame.
    hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    hints.win_gravity = StaticGravity;
    hints.x = where.left;
    hints.y = where.top;
    hints.width = where.width();
    hints.height = where.height();
    XSetWMNormalHints(d, window_, &hints);
    // Comes last, because the window manager reads title and size hints when it gets the map
    // request; hints set later might not count for the first placement.
    XMapRaised(d, window_);
    XSync(d, False);
}

OwnWindow::~OwnWindow()
{
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

std::optional<WindowState> OwnWindow::waitViewable(Clock::duration timeout) const
{
    std::optional<WindowState> state;
    // The result of the wait is not needed: the last attempt leaves either the state or nothing in
    // `state`, and that is what is returned.
    pollUntil(timeout, [&] { return (state = readWindow(display_, window_)).has_value(); });
    return state;
}

// Returns 0 both when nothing has the focus and when it follows the pointer (PointerRoot), since
// neither names a window.
WindowId inputFocus(Display* d)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

// Nothing when the window has no WM_HINTS, or has them without a word about input. A caller can
// thus tell "does not say" from a plain true or false.
std::optional<bool> inputHint(Display* d, WindowId w)
{
    XWMHints* hints = XGetWMHints(d, w);
    if (hints == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> input;
    if ((hints->flags & InputHint) != 0) {
        input = hints->input != False;
    }
    XFree(hints);
    return input;
}

void OwnWindow::activate() const
{
    activateWindow(display_, window_);
}

std::optional<Rect> OwnWindow::outer() const
{
    return outerFrame(display_, window_);
}

std::optional<std::pair<int, int>> OwnWindow::waitButtonPress(Clock::duration timeout) const
{
    std::optional<std::pair<int, int>> where;
    pollUntil(timeout, [&] {
        XEvent e{};
        // Does not block, and takes the press out of the queue. A press that came before the call
        // therefore counts, and each successful call uses up one press.
        if (XCheckWindowEvent(display_, window_, ButtonPressMask, &e)) {
            where = std::pair{e.xbutton.x_root, e.xbutton.y_root};
        }
        return where.has_value();
    });
    return where;
}

// Leaves the button held down, for drags and for menus that are kept open; releaseButton has to
// follow, or later clicks will start from a pressed button.
void pressButton(Display* d, unsigned button)
{
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
}

void releaseButton(Display* d, unsigned button)
{
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

void tapKey(Display* d, const char* keysymName)
{
    const KeySym sym = XStringToKeysym(keysymName);
    // Looks for the key that carries the keysym; no modifier is pressed with it. "A" therefore
    // finds the same key as "a" and types the small letter. A name Xlib does not know and a keysym
    // without a key both end in the exception below.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0)
        throw std::runtime_error(std::string("no key for the keysym ") + keysymName);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    sleepFor(30ms);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void activateWindow(Display* d, WindowId w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: window managers obey it without focus-stealing checks
    e.xclient.data.l[1] = CurrentTime;
    // The request goes to the root with the substructure masks, which is where a window manager
    // listens for it, and not to the window itself. Sending it does not mean that it has been
    // obeyed: whoever needs the result has to wait for activeWindow or inputFocus to change.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(d, w);
    XSync(d, False);
}

void requestClose(Display* d, WindowId w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. The program then closes in its own way, or asks first, so the window can still be
    // there when this returns.
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

void moveWindowTo(Display* d, WindowId w, int rootX, int rootY)
{
    // For a managed window the server passes this on to the window manager as a request. The
    // manager decides on the place and may act after this function has returned.
    XMoveWindow(d, w, rootX, rootY);
    XSync(d, False);
}

// The window's inside widened by the borders that the manager announces. An inside of
// (100,80)-(300,230) with the extents 1, 1, 20, 5 gives (99,60)-(301,235).
std::optional<Rect> outerFrame(Display* d, WindowId w)
{
    const auto inside = readWindow(d, w);
    if (!inside)
        return std::nullopt;
    std::vector<unsigned long> extents =
        longsProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 4);
    // Windows that the manager leaves alone have no such property; their outer rectangle is taken
    // to be the inside one.
    if (extents.size() != 4)
        extents.assign(4, 0);  // left, right, top, bottom
    const Rect r = inside->bounds();
    return Rect{r.left - static_cast<int>(extents[0]), r.top - static_cast<int>(extents[2]),
                r.right + static_cast<int>(extents[1]), r.bottom + static_cast<int>(extents[3])};
}

// The property holds left, top, width and height for one desktop after another; the first four
// values, those of the first desktop, are read. Width and height are turned into exclusive right
// and bottom edges.
std::optional<Rect> workArea(Display* d)
{
    const std::vector<unsigned long> v =
        longsProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 4);
    if (v.size() < 4)
        return std::nullopt;
    return Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                static_cast<int>(v[1] + v[3])};
}

// Replaces the whole resource text of the screen. Xlib reads this property when a connection is
// opened, so set it before the program that is to see it starts.
void setResources(Display* d, const std::string& text)
{
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(d, False);
}

// From bottom to top, with override-redirect windows among them. For a managed window the entry is
// the manager's frame, not the program's own window inside it.
std::vector<WindowState> viewableTopLevels(Display* d)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<WindowState> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return out;
    const std::vector<Window> list(children, children + count);
    if (children != nullptr)
        XFree(children);
    for (Window w : list) {
        if (auto state = readWindow(d, w))
            out.push_back(*state);
    }
    return out;
}

// Shared by the recorder and its reader thread. `changes` is touched under the mutex and `stop` is
// atomic; the other members are set before the thread starts. It lives on the heap because the
// thread keeps its address.
struct ShapeRecorder::State {
    Display* display = nullptr;
    int shapeEvent = 0;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::vector<ShapeChange> changes;
    std::thread reader;

    void watch(Window w) const { XShapeSelectInput(display, w, ShapeNotifyMask); }

    // Every window of the tree: a managed window is no longer a child of the root but of its frame.
    void watchTree(Window w) const
    {
        watch(w);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
            return;
        const std::vector<Window> list(children, children + count);
        if (children != nullptr)
            XFree(children);
        for (Window child : list)
            watchTree(child);
    }

    void run()
    {
        const int fd = ConnectionNumber(display);
        while (!stop) {
            // Drains the queue before waiting: Xlib may have read several events from the socket
            // at once, and poll on the descriptor would not tell of those already in its queue.
            while (XPending(display) > 0) {
                XEvent e{};
                XNextEvent(display, &e);
                if (e.type == CreateNotify) {
                    // The root reports windows that are created as its direct children. The
                    // selection stays with such a window when a manager moves it into a frame
                    // later, so its changes are still heard.
                    watch(e.xcreatewindow.window);
                    // Sent at once, since shape changes made before the server has the selection
                    // go unreported.
                    XFlush(display);
                } else if (e.type == shapeEvent) {
                    const auto& s = reinterpret_cast<const XShapeEvent&>(e);
                    // NOTE: Wine resets a new window to no shape (the whole window) before its first region.
                    if (s.kind != ShapeBounding || !s.shaped)
                        continue;
                    // Held just for the append, so that changesOf can be called from the test's
                    // thread while recording goes on. The time stored is that of reading the
                    // event, not of the change itself.
                    const std::lock_guard lock(mutex);
                    changes.push_back(
                        {s.window, Rect{s.x, s.y, s.x + static_cast<int>(s.width), s.y + static_cast<int>(s.height)},
                         Clock::now()});
                }
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }
};

ShapeRecorder::ShapeRecorder(const std::string& displayName) : state_(std::make_unique<State>())
{
    state_->display = XOpenDisplay(displayName.c_str());
    if (state_->display == nullptr)
        throw std::runtime_error("the shape recorder cannot connect to " + displayName);
    int errorBase = 0;
    // The shape extension has one kind of event, numbered 0 from its base, so the event base
    // stored here can be compared with an event's type directly.
    if (!XShapeQueryExtension(state_->display, &state_->shapeEvent, &errorBase)) {
        // State has no destructor that would close the connection, and a constructor that throws
        // gets no destructor call either.
        XCloseDisplay(state_->display);
        throw std::runtime_error("the X server has no shape extension");
    }
    const Window rootWindow = DefaultRootWindow(state_->display);
    // Selected before the tree is walked, so that a window created during the walk is announced by
    // an event. A window met in both ways is just selected twice, which does no harm.
    XSelectInput(state_->display, rootWindow, SubstructureNotifyMask);
    state_->watchTree(rootWindow);
    // When the constructor returns, the server has taken in all the selections, so a program
    // started after that has its shape changes recorded from the beginning.
    XSync(state_->display, False);
    state_->reader = std::thread([s = state_.get()] { s->run(); });
}

ShapeRecorder::~ShapeRecorder()
{
    // The order matters: the reader still uses the connection until it has been joined. It wakes
    // from its poll after at most 20 ms and then sees the flag.
    state_->stop = true;
    state_->reader.join();
    XCloseDisplay(state_->display);
}

// Leaves out a change whose extents equal those of the one before it for the same window: the
// extents A, A, B, A give A, B, A, each with the time at which it first appeared. The result is a
// copy, so the caller needs no lock.
std::vector<ShapeChange> ShapeRecorder::changesOf(WindowId w) const
{
    const std::lock_guard lock(state_->mutex);
    std::vector<ShapeChange> out;
    for (const auto& c : state_->changes) {
        if (c.window == w && (out.empty() || out.back().extents != c.extents))
            out.push_back(c);
    }
    return out;
}

// Climbs until the next parent would be the root and returns the frame, or the window itself when
// it has none. When a window vanishes on the way, the last one reached is returned; the root
// itself, whose parent is 0, comes back unchanged.
Window topLevelOf(Display* d, Window w)
{
    const Window rootWindow = DefaultRootWindow(d);
    for (;;) {
        const auto parent = parentOf(d, w);
        if (!parent || *parent == rootWindow || *parent == 0)
            return w;
        w = *parent;
    }
}

// Compares the places of the two top-level windows in the root's list of children. False also when
// one of them is gone, or when both windows lie in the same frame.
bool isStackedAbove(Display* d, Window upper, Window lower)
{
    const Window up = topLevelOf(d, upper);
    const Window low = topLevelOf(d, lower);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0)
        return false;
    const std::vector<Window> order(children, children + count);  // bottom to top
    if (children != nullptr)
        XFree(children);
    const auto upAt = std::find(order.begin(), order.end(), up);
    const auto lowAt = std::find(order.begin(), order.end(), low);
    return upAt != order.end() && lowAt != order.end() && upAt > lowAt;
}

// Reads at most 64 states. An empty result can mean a window without states or one that has
// vanished; use readWindow where the difference matters.
std::vector<std::string> windowStates(Display* d, Window w)
{
    const unsigned long before = g_xErrors;
    const std::vector<unsigned long> atoms = longsProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 64);
    std::vector<std::string> names;
    for (const unsigned long atom : atoms) {
        if (char* name = XGetAtomName(d, static_cast<Atom>(atom))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    if (!noErrorSince(d, before))
        return {};
    return names;
}

WindowId activeWindow(Display* d)
{
    return windowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False)).value_or(0);
}

std::string windowName(Display* d, Window w)
{
    // Callers can pass on the 0 of activeWindow or inputFocus; asking the server about window 0
    // would raise an error.
    if (w == 0)
        return {};
    const unsigned long before = g_xErrors;
    // The UTF-8 name comes first and the old WM_NAME stands in only when that is empty. A window
    // that vanishes between the two reads gets no name.
    std::string name = textProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False));
    if (name.empty())
        name = textProperty(d, w, XA_WM_NAME);
    if (!noErrorSince(d, before))
        return {};
    return name;
}

ActivationRequestWatch::ActivationRequestWatch(const std::string& displayName)
    : display_(XOpenDisplay(displayName.c_str()))
{
    if (display_ == nullptr)
        throw std::runtime_error("the activation request watch cannot connect to " + displayName);
    netActiveWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    // Requests to activate a window are sent to the root, so they reach every client that selected
    // this mask there, beside the window manager. The redirect mask belongs to one client at a
    // time, the manager, and is not needed for listening.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

ActivationRequestWatch::~ActivationRequestWatch()
{
    XCloseDisplay(display_);
}

// There is no thread behind this: events wait on the connection until this call collects them. The
// round trip first brings in all that the server has sent so far. The result holds the requests
// since construction, not just those since the last call.
std::vector<ActivationRequest> ActivationRequestWatch::requests()
{
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent e{};
        XNextEvent(display_, &e);
        // The first data item says who is asking; activateWindow puts 2 there. It is kept so that
        // a test can tell its own requests from those of a program.
        if (e.type == ClientMessage && e.xclient.message_type == netActiveWindow_ && e.xclient.format == 32)
            heard_.push_back({e.xclient.window, e.xclient.data.l[0]});
    }
    return heard_;
}

}  // namespace wiblet::e2e
