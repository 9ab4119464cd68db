// Wiblet.exe's entry point: builds the Win32 desktop and runs the program on it.
//
// An exception that reaches this far (the desktop could not be set up, or a handler failed in a
// way nothing else caught) ends the program with a message box instead of a crash report.
#include "app/wiblet.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_text.h"

#include <exception>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/)
{
    try {
        win32::Win32Desktop desktop(instance);
        return wiblet::wibletMain(desktop);
    } catch (const std::exception& error) {
        const std::wstring text = win32::toWide(error.what());
        MessageBoxW(nullptr, text.c_str(), L"Wiblet", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    } catch (...) {
        MessageBoxW(nullptr, L"An unexpected error ended the program.", L"Wiblet", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    return 1;
}
