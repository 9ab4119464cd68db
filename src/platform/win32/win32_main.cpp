// Wiblet.exe's entry point: builds the Win32 desktop and runs the program on it.
//
// An exception that reaches this far (the desktop could not be set up, or a handler failed in a
// way nothing else caught) ends the program with a message box and status 1 instead of a crash
// report. The desktop and its windows are gone by the time the box shows.
#include "app/wiblet.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_text.h"

#include <exception>
#include <string>

namespace {

constexpr const wchar_t* kUnexpectedError = L"An unexpected error ended the program.";

void showFatalError(const wchar_t* text)
{
    MessageBoxW(nullptr, text, L"Wiblet", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/)
{
    wiblet::win32::declareDpiAwareness();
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
