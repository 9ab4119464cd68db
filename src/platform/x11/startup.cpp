// Before Qt starts, and the report of a fatal error: see startup.h.
#include "startup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "forms/device_scale.h"

#include <xcb/xcb.h>

namespace wiblet::x11 {

namespace {

// The option an argument names, with one '-' of a leading "--" dropped; empty for a
// non-option.
std::string_view optionName(const char* argument)
{
    if (argument == nullptr || argument[0] != '-') {
        return {};
    }
    return argument[1] == '-' ? std::string_view(argument + 1) : std::string_view(argument);
}

// The options of Qt's first pass, other than -platform, that take the next argument as their
// value. -geometry, -title and -icon count because the platform is always X11.
bool takesFirstPassValue(std::string_view option)
{
    static constexpr std::array<std::string_view, 8> kOptions = {
        "-platformpluginpath", "-platformtheme", "-qwindowgeometry", "-geometry",
        "-qwindowtitle",       "-title",         "-qwindowicon",     "-icon",
    };
    return std::find(kOptions.begin(), kOptions.end(), option) != kOptions.end();
}

// Qt's other options that take the next argument as their value: QGuiApplication's, QApplication's
// and the X11 platform's.
bool takesSecondPassValue(std::string_view option)
{
    static constexpr std::array<std::string_view, 7> kOptions = {
        "-display", "-name", "-visual", "-session", "-plugin", "-style", "-stylesheet",
    };
    return std::find(kOptions.begin(), kOptions.end(), option) != kOptions.end();
}

// Qt's options that stand alone, or carry their value after "=".
bool isQtFlag(std::string_view option)
{
    static constexpr std::array<std::string_view, 7> kFlags = {
        "-reverse", "-testability", "-nograb", "-dograb", "-sync", "-widgetcount", "-qdevicepixelratio",
    };
    static constexpr std::array<std::string_view, 3> kWithValue = {"-style=", "-stylesheet=", "-qmljsdebugger="};
    return std::find(kFlags.begin(), kFlags.end(), option) != kFlags.end() ||
           std::any_of(kWithValue.begin(), kWithValue.end(),
                       [option](std::string_view start) { return option.substr(0, start.size()) == start; });
}

bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// "-5", "-5.5", "-.5": a negative count rather than an option.
bool isNegativeNumber(std::string_view word)
{
    return word.size() >= 2 && word[0] == '-' &&
           (isDigit(word[1]) || (word[1] == '.' && word.size() >= 3 && isDigit(word[2])));
}

}  // namespace

CommandLineAnswer readCommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
        if (word.empty() || word[0] != '-' || isNegativeNumber(word)) {
            continue;
        }
        if (word == "-h" || word == "--help") {
            return {CommandLineAsk::Usage, word};
        }
        if (word == "--version") {
            return {CommandLineAsk::Version, word};
        }
        const std::string_view option = optionName(argv[i]);
        if (option == "-platform" || takesFirstPassValue(option) || takesSecondPassValue(option)) {
            ++i;  // and its value
            continue;
        }
        if (!isQtFlag(option)) {
            return {CommandLineAsk::BadOption, word};
        }
    }
    return {};
}

int removePlatformChoice(int argc, char** argv)
{
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = optionName(argv[i]);
        if (option == "-platform") {
            ++i;  // its name too, when there is one
            continue;
        }
        argv[kept++] = argv[i];
        if (takesFirstPassValue(option) && i + 1 < argc) {
            argv[kept++] = argv[++i];
        }
    }
    argv[kept] = nullptr;
    return kept;
}

const char* displayArgument(int argc, const char* const* argv)
{
    // What Qt's first pass leaves for the X11 platform.
    std::vector<const char*> left;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = optionName(argv[i]);
        if (option == "-platform" || takesFirstPassValue(option)) {
            ++i;
            continue;
        }
        left.push_back(argv[i]);
    }
    const char* display = nullptr;
    for (std::size_t i = 0; i + 1 < left.size(); ++i) {
        const std::string_view option = optionName(left[i]);
        if (option == "-display") {
            display = left[++i];
        } else if (option == "-name" || option == "-visual") {
            ++i;
        }
    }
    return display;
}

bool canOpenDisplay(const char* display)
{
    // NOTE: xcb_connect never returns null; a failed connection is an object in error state
    // that xcb_disconnect takes too. It also accepts a screen number the server does not have
    // (":0.5" on a one-screen server), on which Qt then fails.
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    const bool isOpen = xcb_connection_has_error(connection) == 0 && screen >= 0 &&
                        screen < xcb_setup_roots_length(xcb_get_setup(connection));
    xcb_disconnect(connection);
    return isOpen;
}

int runReportingErrors(const std::function<int()>& body, const std::function<void(std::string_view)>& report)
{
    // The report is made inside the handler: what() lives only as long as the exception.
    const auto tell = [&report](std::string_view text) {
        try {
            report(text);
        } catch (...) {
            // Nothing is left to tell it with; the status says it.
        }
    };
    try {
        return body();
    } catch (const std::exception& error) {
        tell(error.what());
    } catch (...) {
        tell(kUnexpectedError);
    }
    return 1;
}

std::optional<std::string> wholeScaleFactor(std::string_view text)
{
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const std::string number(text);
    char* end = nullptr;
    const double factor = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(factor) || !(factor > 0.0)) {
        return std::nullopt;
    }
    return std::to_string(forms::DeviceScale::ofFactor(factor).factor());
}

}  // namespace wiblet::x11
