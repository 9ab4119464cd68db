/*
 * Makes a random cookie and writes it into a one-entry X authority file: a two-byte family, then
 * four counted strings for address, display number, cookie name and cookie.
 */
#include "x_authority.h"

#include <fstream>
#include <stdexcept>

namespace wiblet::test_support {

namespace {

void putCounted(std::ofstream& out, std::string_view bytes)
{
    // The length goes high byte first whatever the machine's byte order: the 18 characters of
    // kCookieName give 0, 18.
    out.put(static_cast<char>((bytes.size() >> 8U) & 0xffU));
    out.put(static_cast<char>(bytes.size() & 0xffU));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string randomCookie()
{
    std::string cookie(16, '\0');
    std::ifstream in("/dev/urandom", std::ios::binary);
    if (!in.read(cookie.data(), static_cast<std::streamsize>(cookie.size()))) {
        throw std::runtime_error("cannot read /dev/urandom for the X cookie");
    }
    return cookie;
}

void writeAuthority(const std::filesystem::path& file, std::string_view cookie)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(0xff));
    out.put(static_cast<char>(0xff));
    putCounted(out, "");
    putCounted(out, "");
    putCounted(out, kCookieName);
    putCounted(out, cookie);
    // One check is enough for the steps above, since a failed open or write leaves the stream in a
    // failed state.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace wiblet::test_support
