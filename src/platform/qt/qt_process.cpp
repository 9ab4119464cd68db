// The Qt backend's process side: screen metrics, the single-instance claim, the executable's
// folder, the per-user settings folder, the command line and the end of the process.
#include "qt_desktop.h"

#include <algorithm>
#include <cstdio>

#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/x11/executable_folder.h"
#include "platform/x11/instance_claim.h"
#include "platform/x11/settings_folder.h"

namespace wiblet::qt {

namespace {

constexpr float kTwipsPerPixel = 15.0F;
// The height of one caption bar; X has no system metric for it.
constexpr int kCaptionHeight = 23;

// Qt's connection to the X server; nullptr when there is none.
xcb_connection_t* xConnection()
{
    auto* app = qGuiApp;
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

forms::ScreenMetrics readMetrics()
{
    // NOTE: the program is DPI-unaware, as the Windows one is: 15 twips per pixel and a 23-pixel
    // caption at any screen DPI, so that the figure keeps its picture's size and the droplets
    // their speeds; main() turns Qt's own scaling off to match.
    forms::ScreenMetrics m;
    m.twipsPerPixelX = kTwipsPerPixel;
    m.twipsPerPixelY = kTwipsPerPixel;
    m.captionHeight = kCaptionHeight;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return m;
    }
    const QRect whole = screen->geometry();
    const QRect work = screen->availableGeometry();
    m.screen = forms::Size{whole.width(), whole.height()};
    // The client of a maximised window: the work area's height less one caption, as Windows has
    // it, so that the two add up to the work area's height (its bottom edge without a top panel).
    m.fullScreenClientHeight = std::max(0, work.height() - m.captionHeight);
    return m;
}

}  // namespace

void QtDesktop::watchPrimaryScreen()
{
    for (const QMetaObject::Connection& connection : primaryScreenWatch_) {
        QObject::disconnect(connection);
    }
    primaryScreenWatch_.clear();
    metrics_.reset();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // NOTE: Qt updates the work area when the window manager changes _NET_WORKAREA (a panel
        // comes or goes) and reports it as a change of the available geometry.
        const auto forget = [this] { metrics_.reset(); };
        primaryScreenWatch_.push_back(QObject::connect(screen, &QScreen::geometryChanged, &timers_, forget));
        primaryScreenWatch_.push_back(QObject::connect(screen, &QScreen::availableGeometryChanged, &timers_, forget));
    }
}

forms::ScreenMetrics QtDesktop::metrics()
{
    if (!watchingScreens_) {
        auto* app = qGuiApp;
        if (app == nullptr) {
            return readMetrics();
        }
        // The timer host lives as long as the desktop, and the connections with it.
        const auto rewatch = [this] { watchPrimaryScreen(); };
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &timers_, rewatch);
        QObject::connect(app, &QGuiApplication::screenAdded, &timers_, rewatch);
        QObject::connect(app, &QGuiApplication::screenRemoved, &timers_, rewatch);
        watchPrimaryScreen();
        watchingScreens_ = true;
    }
    if (!metrics_) {
        metrics_ = readMetrics();
    }
    return *metrics_;
}

bool QtDesktop::anotherInstanceRunning()
{
    // The claim is made over Qt's own connection, the one the windows are on: it is held by the
    // very X client that shows the figure and ends with it, and costs no second connection.
    // NOTE: never destroyed: the claim is the process's for all its life, and a destructor run
    // after Qt has closed its connection would use the connection.
    static x11::InstanceClaim* const claim = new x11::InstanceClaim;
    static const bool isHeldByOther = x11::claimForThisUser(*claim, xConnection()) == x11::ClaimResult::HeldByOther;
    return isHeldByOther;
}

std::string QtDesktop::executableFolder()
{
    return x11::executableFolder();
}

std::string QtDesktop::perUserSettingsFolder()
{
    return x11::perUserSettingsFolder();
}

std::string QtDesktop::commandLine()
{
    return commandLine_;
}

void QtDesktop::endProcess(int exitCode)
{
    std::fflush(nullptr);
    // NOTE: _exit, not exit: no destructor or atexit handler of the system may run any more.
    ::_exit(exitCode);
}

}  // namespace wiblet::qt
