// UTF-8 <-> UTF-16 conversion with MultiByteToWideChar / WideCharToMultiByte.
#include "platform/win32/win32_text.h"

#include "platform/win32/win32_api.h"

#include <climits>
#include <cstddef>

namespace wiblet::win32 {

namespace {

// The converters take int lengths and read -1 as "NUL-terminated", so an oversized size must not
// wrap to a negative value.
int clampedLength(std::size_t size)
{
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int inLength = clampedLength(utf8.size());
    // With no output buffer the call only measures. The explicit length keeps a terminating NUL
    // out of the count: the two bytes of "é" give 1.
    const int outLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    if (outLength <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(outLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, out.data(), outLength);
    return out;
}

std::string toUtf8(std::wstring_view utf16)
{
    if (utf16.empty()) {
        return {};
    }
    const int inLength = clampedLength(utf16.size());
    // Measured first as in toWide: one unit, U+20AC, gives 3 bytes. CP_UTF8 requires both trailing
    // arguments to be null.
    const int outLength = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

}  // namespace wiblet::win32
