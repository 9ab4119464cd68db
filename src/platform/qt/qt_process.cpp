// The Qt backend's process side: the monitors and their work areas, the single-instance claim, the
// executable's folder, the per-user settings folder, the command line and the end of the process.
#include "qt_desktop.h"

#include <cstdio>

#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/x11/executable_folder.h"
#include "platform/x11/instance_claim.h"
#include "platform/x11/settings_folder.h"
#include "qt_screens.h"

namespace wiblet::qt {

namespace {

constexpr float kTwipsPerPixel = 15.0F;

// Qt's connection to the X server; nullptr when there is none.
xcb_connection_t* xConnection()
{
    auto* app = qGuiApp;
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

forms::Monitor gridMonitorOf(const QScreen& screen, forms::DeviceScale scale)
{
    return {scale.toGrid(deviceBoundsOf(screen)), scale.toGrid(deviceWorkAreaOf(screen))};
}

forms::ScreenMetrics readMetrics(forms::DeviceScale scale)
{
    // NOTE: 15 twips per pixel of the 96-dpi grid at any screen DPI, so that the figure keeps its
    // picture's size and the droplets their speeds; the device scale shows the grid larger.
    forms::ScreenMetrics m;
    m.twipsPerPixelX = kTwipsPerPixel;
    m.twipsPerPixelY = kTwipsPerPixel;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return m;
    }
    // NOTE: Qt's screens are the RandR monitors; the work area of each is its part of the window
    // manager's _NET_WORKAREA (main() asks Qt for that where there are several).
    m.monitors.push_back(gridMonitorOf(*primary, scale));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            m.monitors.push_back(gridMonitorOf(*screen, scale));
        }
    }
    return m;
}

}  // namespace

void QtDesktop::watchScreens()
{
    for (const QMetaObject::Connection& connection : screenWatch_) {
        QObject::disconnect(connection);
    }
    screenWatch_.clear();
    metrics_.reset();
    const auto forget = [this] {
        metrics_.reset();
        reportMonitorsChanged();
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        // NOTE: Qt updates the work area when the window manager changes _NET_WORKAREA (a panel
        // comes or goes) and reports it as a change of the available geometry.
        screenWatch_.push_back(QObject::connect(screen, &QScreen::geometryChanged, &timers_, forget));
        screenWatch_.push_back(QObject::connect(screen, &QScreen::availableGeometryChanged, &timers_, forget));
    }
}

const forms::ScreenMetrics& QtDesktop::metrics()
{
    if (!watchingScreens_) {
        auto* app = qGuiApp;
        if (app == nullptr) {
            metrics_ = readMetrics(scale_);
            return *metrics_;
        }
        // The timer host lives as long as the desktop, and the connections with it.
        const auto rewatch = [this] {
            watchScreens();
            reportMonitorsChanged();
        };
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &timers_, rewatch);
        QObject::connect(app, &QGuiApplication::screenAdded, &timers_, rewatch);
        QObject::connect(app, &QGuiApplication::screenRemoved, &timers_, rewatch);
        watchScreens();
        watchingScreens_ = true;
    }
    if (!metrics_) {
        metrics_ = readMetrics(scale_);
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
