// The folder of the running executable, as the system names it.
//
// A Linux path is bytes with no promised encoding: the folder is taken and handed on as those
// bytes, never through a text conversion that could lose or change them (a folder whose name is
// not valid UTF-8 must still be that folder, not an empty or a different one).
#pragma once

#include <string>
#include <string_view>

namespace wiblet::x11 {

// The folder part of an absolute file path: all before its last '/', without trailing slashes,
// "/" for a file in the root. Empty when the path is not absolute or names no file.
std::string folderOfFile(std::string_view path);

// The folder of the executable the kernel runs for this process (/proc/self/exe); empty when
// the system does not tell.
std::string executableFolder();

}  // namespace wiblet::x11
