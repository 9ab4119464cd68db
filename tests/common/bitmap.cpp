/*
 * Decodes a bitmap in two stages, headers first and pixels after. Header fields are read through
 * Fields, which throws before it would touch a byte past the end; the pixel loop indexes the bytes
 * directly and relies on one check made for all rows beforehand. readBitmap chains readBytes into
 * parseBitmap.
 */
#include "bitmap.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace wiblet::test_support {

namespace {

// Little-endian fields at byte offsets, bounds-checked.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void need(std::size_t offset, std::size_t count, const char* what) const
    {
        // Subtracting only once offset is known to fit keeps the unsigned difference from
        // wrapping, where offset + count could overflow.
        if (offset > bytes_.size() || count > bytes_.size() - offset) {
            throw std::runtime_error(std::string("bitmap too short for ") + what);
        }
    }
    [[nodiscard]] std::uint16_t u16(std::size_t offset) const
    {
        need(offset, 2, "a 16-bit field");
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8U);
    }
    [[nodiscard]] std::uint32_t u32(std::size_t offset) const
    {
        need(offset, 4, "a 32-bit field");
        return std::uint32_t{bytes_[offset]} | std::uint32_t{bytes_[offset + 1]} << 8U |
               std::uint32_t{bytes_[offset + 2]} << 16U | std::uint32_t{bytes_[offset + 3]} << 24U;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

void PrintTo(const Rgb& colour, std::ostream* out)
{
    *out << "(" << int{colour.r} << "," << int{colour.g} << "," << int{colour.b} << ")";
}

Bitmap parseBitmap(std::span<const std::uint8_t> file)
{
    const Fields f(file);
    Bitmap bmp;
    bmp.type = f.u16(0);
    bmp.pixelOffset = f.u32(10);
    f.need(14, 40, "the info header");
    bmp.infoSize = f.u32(14);
    const auto width = static_cast<std::int32_t>(f.u32(18));
    bmp.storedHeight = static_cast<std::int32_t>(f.u32(22));
    bmp.planes = f.u16(26);
    bmp.bitCount = f.u16(28);
    bmp.compression = f.u32(30);
    bmp.coloursUsed = f.u32(46);
    // The limits come before the size arithmetic; the lower bound on the height also rules out
    // -2147483648, which could not be negated below.
    if (bmp.type != 0x4D42 || bmp.bitCount != 24 || bmp.compression != 0 || width <= 0 || width > 4096 ||
        bmp.storedHeight == 0 || bmp.storedHeight > 4096 || bmp.storedHeight < -4096) {
        throw std::runtime_error("not a small uncompressed 24-bit bitmap");
    }
    bmp.width = width;
    bmp.height = bmp.storedHeight > 0 ? bmp.storedHeight : -bmp.storedHeight;
    // Rows are padded to a multiple of 4 bytes: width 5 has 15 bytes of colour and takes (15 + 3)
    // / 4 * 4 = 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Covers the padding of the last row too, and is what lets the loops index file unchecked.
    f.need(bmp.pixelOffset, stride * static_cast<std::size_t>(bmp.height), "the pixel rows");
    bmp.pixels.reserve(static_cast<std::size_t>(bmp.width * bmp.height));
    for (int y = 0; y < bmp.height; ++y) {
        // Bottom-up rows are flipped: with height 3, y = 0 takes stored row 2.
        const int stored = bmp.storedHeight > 0 ? bmp.height - 1 - y : y;
        const std::size_t row = bmp.pixelOffset + static_cast<std::size_t>(stored) * stride;
        for (int x = 0; x < bmp.width; ++x) {
            const std::size_t p = row + static_cast<std::size_t>(x) * 3;
            // The file stores blue first.
            bmp.pixels.push_back(Rgb{file[p + 2], file[p + 1], file[p]});
        }
    }
    return bmp;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bitmap readBitmap(const std::filesystem::path& file)
{
    return parseBitmap(readBytes(file));
}

}  // namespace wiblet::test_support
