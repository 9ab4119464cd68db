// What the Linux program settles before Qt starts, and how an error that ends it is reported.
//
// The program needs X11: it always runs on Qt's X11 platform (xcb), whatever -platform or
// QT_QPA_PLATFORM ask for, and checks first that the X display opens, so that a missing display
// ends it with a message and an exit status instead of Qt's abort.
//
// Qt takes its own options out of argv in two passes, and these functions read them the same
// way: first the platform's general options (-platform, -platformtheme, -qwindowtitle, -title,
// ... each with the argument that follows it, a leading "--" read as "-"), then the X11
// platform's own (-display, -name, -visual). So "-title -platform" is a window title, and of
// several -display options the last one counts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wiblet::x11 {

// Takes every "-platform NAME" (or "--platform NAME", or a last "-platform" with no name) out of
// argv, in place, keeping the order of the rest; argv[result] becomes nullptr. Returns the new
// argument count.
int removePlatformChoice(int argc, char** argv);

// The display that Qt's X11 platform opens for these arguments: the name after the last
// "-display" or "--display" that it reads as one; nullptr when there is none ($DISPLAY then).
const char* displayArgument(int argc, const char* const* argv);

// What the user's words on the command line ask for, read past Qt's options (see above).
enum class CommandLineAsk : std::uint8_t {
    Run,        // the toy, with the words as its droplet count
    Usage,      // -h or --help
    Version,    // --version
    BadOption,  // a word that begins with '-' and is neither a number nor an option of Qt's
};
struct CommandLineAnswer {
    CommandLineAsk ask = CommandLineAsk::Run;
    std::string_view word;  // the word that decided it (the unknown option for BadOption)
};
// The first word of the user's that is -h, --help, --version or an unknown option decides; a
// negative number ("-5", "-.5") is the count, not an option. Qt's options are left to Qt: its
// general ones and those of its X11 platform (-display NAME, -name NAME, -style NAME, -reverse,
// -sync ...), each with its value.
CommandLineAnswer readCommandLine(int argc, const char* const* argv);

// True when a connection to the display (nullptr: $DISPLAY) opens now, on a screen the server
// has.
bool canOpenDisplay(const char* display);

// The user's QT_SCALE_FACTOR as the program hands it on to Qt: to the nearest whole number,
// halves up, at least 1, so that every grid pixel is a whole number of device pixels; nothing
// (the variable goes) for a text that is no positive number, which Qt would not take either.
std::optional<std::string> wholeScaleFactor(std::string_view text);

// The report of an error that is not a std::exception.
inline constexpr std::string_view kUnexpectedError = "An unexpected error ended the program.";

// Runs body and returns its exit status. When an exception escapes it, report gets the
// exception's text (its what(); kUnexpectedError for anything else) and the status is 1; an
// exception from report itself is swallowed.
int runReportingErrors(const std::function<int()>& body, const std::function<void(std::string_view)>& report);

}  // namespace wiblet::x11
