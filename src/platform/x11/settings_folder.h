// The folder of a Linux user's own settings: $XDG_CONFIG_HOME/wiblet, by default
// ~/.config/wiblet.
//
// The environment is outside input, so only an absolute path is taken from it, made plain (no
// "." or ".." steps, no doubled or trailing slashes): an empty or relative $XDG_CONFIG_HOME counts
// as unset, as the XDG base directory rules say, and an empty or relative $HOME gives way to the
// home folder of the user's account. The last step is always "wiblet", whatever the input.
#pragma once

#include <string>

namespace wiblet::x11 {

// The settings folder for these values of $XDG_CONFIG_HOME and $HOME (nullptr: unset) and the
// account's home folder (nullptr: none); empty when none of them is an absolute path.
std::string settingsFolderFrom(const char* configHome, const char* home, const char* accountHome);

// settingsFolderFrom this process's environment and the account of its real user.
std::string perUserSettingsFolder();

}  // namespace wiblet::x11
