// What the Win32 process tells without a desktop: for the entry point, which answers /?, --help and
// --version before any window is made, and for Win32Desktop, whose process calls these are.
#pragma once

#include <string>

namespace wiblet::win32 {

// The folder of Wiblet.exe, UTF-8, without a trailing backslash except for a drive's root; empty
// when the system does not tell.
std::string programFolder();
// %APPDATA%\Wiblet, UTF-8; empty when the system names no roaming application data folder.
std::string userSettingsFolder();
// The command line after the program's name, UTF-8.
std::string argumentsText();

}  // namespace wiblet::win32
