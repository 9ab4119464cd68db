// A reader of uncompressed 24-bit bitmap files, for tests on both sides (the picture files of the
// program and what end-to-end tests compare the screen with). No image library: the tests see the
// bytes the programs load. Anything else is refused with an exception, never read past its end.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <vector>

namespace wiblet::test_support {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    auto operator<=>(const Rgb&) const = default;
};

// How test failures print a colour.
void PrintTo(const Rgb& colour, std::ostream* out);

struct Bitmap {
    // The file's headers as stored.
    std::uint16_t type = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoSize = 0;
    std::int32_t storedHeight = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    // The picture, top row first.
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    [[nodiscard]] Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Throws std::runtime_error for anything but a small (up to 4096 x 4096) uncompressed 24-bit bitmap.
[[nodiscard]] Bitmap parseBitmap(std::span<const std::uint8_t> file);
[[nodiscard]] Bitmap readBitmap(const std::filesystem::path& file);

// All bytes of a file; throws std::runtime_error when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

}  // namespace wiblet::test_support
