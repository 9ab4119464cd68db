// UTF-8 (the portable side's text) <-> UTF-16 (the Win32 API's text).
//
// Malformed input never fails: invalid sequences become U+FFFD, as the system converters do
// without MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS. Texts longer than INT_MAX units are cut.
#pragma once

#include <string>
#include <string_view>

namespace wiblet::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace wiblet::win32
