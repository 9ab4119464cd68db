// Entry point of the Linux program: answers --help and --version (and an unknown option with a
// short usage and status 2), puts Qt on X11 at a whole-number device scale whatever the environment
// asks, leaves out what Qt would load and the program never uses, checks that the X display opens,
// gives Qt the carried Japanese glyphs where no Japanese font is installed, builds the Desktop and
// runs the program on it. An error that ends the program is shown in a message box and makes the
// exit status 1.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <unistd.h>

#include "app/command_line.h"
#include "app/wiblet.h"
#include "platform/x11/executable_folder.h"
#include "platform/x11/settings_folder.h"
#include "platform/x11/startup.h"
#include "qt_desktop.h"
#include "qt_fonts.h"
#include "qt_screens.h"
#include "settings/settings_file.h"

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

// Prints the text on the stream; false when it did not all get there.
bool print(const std::string& text, std::FILE* stream)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

std::string settingsFileInUse()
{
    const wiblet::SettingsLocation settings =
        wiblet::chooseSettingsFile(wiblet::x11::executableFolder(), wiblet::x11::perUserSettingsFolder());
    return settings.file.string();
}

// Settles what Qt reads from the environment when it starts.
void prepareQtEnvironment()
{
    // NOTE: the program works in X windows, shapes and screen pixels: it runs on Qt's X11
    // platform only (through XWayland on a Wayland session), never invisibly on offscreen or
    // minimal, whatever QT_QPA_PLATFORM says; main() takes -platform out of the arguments.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // NOTE: the program draws at a whole-number device scale: Qt's device pixel ratio, from
    // Xft.dpi (or the user's QT_SCALE_FACTOR), rounded to the nearest whole number, so that one Qt
    // pixel is one pixel of the program's 96-dpi grid and the menu's and the about box's text follow
    // the screen's real DPI. The user's factor is made whole too. The ratio is one for the whole
    // desktop, as X has one DPI for all its monitors: the per-screen factors go.
    ::setenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round", 1);
    if (const char* factor = std::getenv("QT_SCALE_FACTOR"); factor != nullptr) {
        if (const std::optional<std::string> whole = wiblet::x11::wholeScaleFactor(factor)) {
            ::setenv("QT_SCALE_FACTOR", whole->c_str(), 1);
        } else {
            ::unsetenv("QT_SCALE_FACTOR");
        }
    }
    for (const char* name : {"QT_SCREEN_SCALE_FACTORS", "QT_USE_PHYSICAL_DPI", "QT_DPI_ADJUSTMENT_POLICY",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_DEVICE_PIXEL_RATIO"}) {
        ::unsetenv(name);
    }
    // NOTE: with several monitors Qt reports each one whole as its available geometry, the
    // panels ignored; asked to, it takes the monitor's part of the window manager's work area, as
    // it does for a single monitor.
    ::setenv("QT_RELY_ON_NET_WORKAREA_ATOM", "1", 1);
    // What Qt would otherwise load and the program never uses:
    // NOTE: nothing is drawn with OpenGL, so the xcb platform needs no GL integration (a plugin,
    // and with it the system's GL drivers) for any window.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // NOTE: the program takes no text input: no input method, not even the compose table. Both
    // names, as Qt versions read one or the other.
    ::setenv("QT_IM_MODULE", "none", 1);
    ::setenv("QT_IM_MODULES", "none", 1);
    // NOTE: Qt's own event loop rather than the one on top of GLib: nothing in the program runs
    // GLib sources, and GLib's main loop adds its own bookkeeping to every pass and every pump.
    ::setenv("QT_NO_GLIB", "1", 1);
}

QtMessageHandler qtHandler = nullptr;

// NOTE: Qt ends the process with abort(), a core dump, when its platform cannot start (a plugin
// that will not load, a display gone since it was checked); while Qt starts, its fatal message
// becomes the program's one line and exit status 1 instead.
void startUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray firstLine = message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit();
        std::fprintf(stderr, "wiblet: cannot start on the X display: %s\n", firstLine.constData());
        std::fflush(stderr);
        ::_exit(1);
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, message);
    }
}

void showError(std::string_view text)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Wiblet"));
    box.setIcon(QMessageBox::Critical);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before anything else, with no display opened and nothing started.
    const wiblet::x11::CommandLineAnswer answer = wiblet::x11::readCommandLine(argc, argv);
    switch (answer.ask) {
    case wiblet::x11::CommandLineAsk::Usage:
        return print(wiblet::usageText(wiblet::ProgramHost::Linux, settingsFileInUse()), stdout) ? 0 : 1;
    case wiblet::x11::CommandLineAsk::Version:
        return print(wiblet::versionText(wiblet::ProgramHost::Linux), stdout) ? 0 : 1;
    case wiblet::x11::CommandLineAsk::BadOption:
        print(wiblet::usageErrorText(answer.word), stderr);
        return 2;
    case wiblet::x11::CommandLineAsk::Run:
        break;
    }

    prepareQtEnvironment();
    argc = wiblet::x11::removePlatformChoice(argc, argv);
    if (!wiblet::x11::canOpenDisplay(wiblet::x11::displayArgument(argc, argv))) {
        std::fputs("wiblet: cannot open the X display\n", stderr);
        return 1;
    }
    wiblet::qt::holdScaleToTheScreen(wiblet::x11::displayArgument(argc, argv));

    qtHandler = qInstallMessageHandler(startUpMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // After QApplication, which takes its own options (-display, -style ...) out of argv: what is
    // left is the user's command line for the program.
    std::string commandLine = joinArguments(argc, argv);
    // The windows are tool windows and the about box comes and goes: closing it must not end
    // the program, only the exit command does.
    QApplication::setQuitOnLastWindowClosed(false);
    // The captions are Japanese: readable also where no Japanese font is installed.
    wiblet::qt::carryJapaneseGlyphs();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(wiblet::qt::loadPicture(wiblet::forms::PictureId::Icon))));

    return wiblet::x11::runReportingErrors(
        [&commandLine] {
            wiblet::qt::QtDesktop desktop(std::move(commandLine));
            return wiblet::wibletMain(desktop);
        },
        showError);
}
