// Wiblet.exe's entry point: answers /?, -h, --help and --version with a message box, or builds the
// Win32 desktop and runs the program on it.
//
// An exception that reaches this far (the desktop could not be set up, or a handler failed in a
// way nothing else caught) ends the program with a message box and status 1 instead of a crash
// report. The desktop and its windows are gone by the time the box shows.
#include "app/command_line.h"
#include "app/wiblet.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_text.h"
#include "settings/settings_file.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

constexpr const wchar_t* kUnexpectedError = L"An unexpected error ended the program.";

void showFatalError(const wchar_t* text)
{
    MessageBoxW(nullptr, text, L"Wiblet", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

enum class Answer : std::uint8_t { None, Usage, Version };

// The first word of the command line (split at blanks) that asks for the usage or the version.
Answer answerAskedFor(std::string_view arguments)
{
    while (!arguments.empty()) {
        const auto start = arguments.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        arguments.remove_prefix(start);
        const auto end = arguments.find_first_of(" \t");
        const std::string_view word = arguments.substr(0, end);
        if (wiblet::asksForUsage(word)) {
            return Answer::Usage;
        }
        if (word == "--version") {
            return Answer::Version;
        }
        arguments.remove_prefix(word.size());
    }
    return Answer::None;
}

// NOTE: a GUI program has no console to print to: the answer is a message box, in the text the
// Linux program prints, with the settings file in use under the usage.
void showAnswer(Answer answer)
{
    std::string text;
    if (answer == Answer::Usage) {
        const wiblet::SettingsLocation settings =
            wiblet::chooseSettingsFile(wiblet::win32::programFolder(), wiblet::win32::userSettingsFolder());
        const std::u8string file = settings.file.u8string();
        text = wiblet::usageText(wiblet::ProgramHost::Windows, std::string(file.begin(), file.end()));
    } else {
        text = wiblet::versionText(wiblet::ProgramHost::Windows);
    }
    MessageBoxW(nullptr, wiblet::win32::toWide(text).c_str(), L"Wiblet", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/)
{
    wiblet::win32::declareDpiAwareness();
    if (const Answer answer = answerAskedFor(wiblet::win32::argumentsText()); answer != Answer::None) {
        showAnswer(answer);
        return 0;
    }
    try {
        wiblet::win32::Win32Desktop desktop(instance);
        return wiblet::wibletMain(desktop);
    } catch (const std::exception& error) {
        const std::wstring text = wiblet::win32::toWide(error.what());
        showFatalError(text.empty() ? kUnexpectedError : text.c_str());
    } catch (...) {
        showFatalError(kUnexpectedError);
    }
    return 1;
}
