// The cookie and the authority file of a private X server, for the tests that start one: only a
// client that holds the cookie may connect.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wiblet::test_support {

inline constexpr std::string_view kCookieName = "MIT-MAGIC-COOKIE-1";

// 16 random bytes.
[[nodiscard]] std::string randomCookie();

// An authority file of one entry for any display number (family "wild", no number), so that it can
// be written before the server has picked its display. Throws std::runtime_error when it cannot be
// written.
void writeAuthority(const std::filesystem::path& file, std::string_view cookie);

}  // namespace wiblet::test_support
