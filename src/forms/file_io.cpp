// The file layer's part that is the same on every platform: the temporary's name and the guard
// that turns a lack of memory into a failed call. The platform's part is file_io_posix.cpp or
// file_io_win32.cpp.
#include "forms/file_io.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>

namespace wiblet::forms {

namespace {

// The temporaries' names need not be secret, only unlikely to collide; the exclusive creation is
// what keeps them safe, and a collision just means another try with a new name.
std::uint64_t randomSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    value ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
    try {
        std::random_device device;
        value ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
        // NOTE: random_device may have no entropy source on some systems; the clock and the
        // counter still give distinct names.
    }
    return value;
}

}  // namespace

namespace detail {

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t suffix = randomSuffix();
    std::string tag;
    for (int i = 0; i < 16; ++i) {
        tag.push_back(kHex[suffix & 0xF]);
        suffix >>= 4;
    }
    std::filesystem::path temporary = file;
    temporary.replace_filename(file.filename().native() + std::filesystem::path("." + tag + ".tmp").native());
    return temporary;
}

}  // namespace detail

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    try {
        return detail::readPlatformFile(file);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    if (!file.has_filename()) {
        return false;
    }
    try {
        return detail::savePlatformFile(file, bytes);
    } catch (const std::exception&) {
        // Path arithmetic may run out of memory; the temporary's guard has removed what it made.
        return false;
    }
}

}  // namespace wiblet::forms
