// Entry point of the Linux program: prepares Qt for X11 at device pixels, builds the Desktop and
// hands it to the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QIcon>

#include <xcb/xcb.h>

#include "app/wiblet.h"
#include "qt_desktop.h"

namespace {

// The arguments after the program's name, joined with single blanks.
std::string joinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

// The display Qt will open: its -display option, else $DISPLAY.
const char* displayArgument(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

// NOTE: Qt aborts the process when its platform cannot open the display; a plain message and
// exit status are kinder than a core dump.
bool displayReachable(const char* display)
{
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // NOTE: the program works in screen pixels and X shapes: X11 (through XWayland on a Wayland
    // session) and no scaling, so that one Qt pixel is one screen pixel.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("QT_SCREEN_SCALE_FACTORS");

    // The display named by -display is the one the single-instance lock must be taken for too.
    if (const char* display = displayArgument(argc, argv)) {
        ::setenv("DISPLAY", display, 1);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::strcmp(platform, "xcb") == 0 && !displayReachable(displayArgument(argc, argv))) {
        std::fputs("wiblet: cannot open the X display\n", stderr);
        return 1;
    }

    QApplication app(argc, argv);
    // After QApplication, which takes its own options (-display, -style ...) out of argv: what is
    // left is the user's command line for the program.
    std::string commandLine = joinArguments(argc, argv);
    // The windows are tool windows and the about box comes and goes: closing it must not end
    // the program, only the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/wiblet/wiblet.ico")));

    platform_qt::QtDesktop desktop(std::move(commandLine));
    return wiblet::wibletMain(desktop);
}
