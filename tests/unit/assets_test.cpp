// Checks the two pictures in assets/ as files: the figure bitmap against the outline table that cuts the figure
// window, and the icon of the about box and the executable.
//
// The files are decoded by the small readers below (no image library), so the checks see the bytes the programs
// load. The readers understand just what these assets use: an uncompressed 24-bit bitmap and a one-image,
// 4-bit icon with its AND mask. Anything else is reported as a failure, never read past the end of the file.

#include "bitmap.h"
#include "figure/figure_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using wiblet::test_support::Bitmap;
using wiblet::test_support::parseBitmap;
using wiblet::test_support::Rgb;

// The key colour: isKey() takes a pixel of this colour as background, so it must not appear inside
// the figure.
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kMidGrey{128, 128, 128};
constexpr Rgb kLightGrey{192, 192, 192};
constexpr Rgb kBlack{0, 0, 0};

Bytes readAsset(const char* name)
{
    return wiblet::test_support::readBytes(std::filesystem::path(WIBLET_ASSETS_DIR) / name);
}

// Little-endian fields at byte offsets, bounds-checked (for the icon, which only these tests read).
class Fields {
public:
    // Keeps a reference, not a copy, so the byte vector has to outlive the reader. parseIcon()
    // meets this by building it over its own parameter.
    explicit Fields(const Bytes& bytes) : bytes_(bytes) {}

    void need(std::size_t offset, std::size_t count, const char* what) const
    {
        // The order of the two tests matters: once offset is known to be within the size, the
        // subtraction cannot wrap, whereas offset + count could. With 10 bytes, offset 8 and count
        // 4, only 2 bytes are left and the call throws.
        if (offset > bytes_.size() || count > bytes_.size() - offset) {
            throw std::runtime_error(std::string("file too short for ") + what);
        }
    }
    std::uint8_t u8(std::size_t offset) const
    {
        need(offset, 1, "a byte");
        return bytes_[offset];
    }
    std::uint16_t u16(std::size_t offset) const
    {
        need(offset, 2, "a 16-bit field");
        // The low byte comes first, so the bytes 0x20 0x01 give 0x0120. The shift binds tighter
        // than the or.
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const
    {
        need(offset, 4, "a 32-bit field");
        // Each byte is widened to 32 unsigned bits before its shift. Left as a byte it would be
        // promoted to int, and a top byte of 0x80 or more would be shifted into the sign bit.
        return std::uint32_t{bytes_[offset]} | std::uint32_t{bytes_[offset + 1]} << 8 |
               std::uint32_t{bytes_[offset + 2]} << 16 | std::uint32_t{bytes_[offset + 3]} << 24;
    }
    // Takes the same four bytes as a signed number, so four bytes of 0xFF read as -1. A height
    // needs this, since its sign tells the row order.
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }

private:
    const Bytes& bytes_;
};

// The BITMAPINFOHEADER fields that matter here.
struct InfoHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
};

InfoHeader readInfoHeader(const Fields& f, std::size_t at)
{
    // Checks the 40 bytes in one go, so a short file is reported as a missing header and not as
    // some missing 32-bit field.
    f.need(at, 40, "the bitmap info header");
    // The values are matched to the members by position, so a member added to or moved in
    // InfoHeader needs the same change here. Offsets 20 to 31 are skipped because no test looks at
    // them.
    return InfoHeader{f.u32(at),      f.i32(at + 4),  f.i32(at + 8), f.u16(at + 12),
                      f.u16(at + 14), f.u32(at + 16), f.u32(at + 32)};
}

// Bytes of one stored row: whole 32-bit words.
std::size_t rowStride(std::int32_t width, int bitCount)
{
    // Rounds the bits of a row up to whole words, then counts 4 bytes a word. For 18 pixels of 24
    // bits: 432 + 31 = 463, divided by 32 is 14 words, hence 56 bytes. The width must not be
    // negative, as the cast would make it huge.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
}

std::string at(int x, int y)
{
    return "pixel " + std::to_string(x) + "," + std::to_string(y);
}

// The figure picture next to the outline table the figure window is cut by.
class FigurePicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing or malformed file throws in the readers; caught here it becomes a fatal
        // failure with the reader's message, and the test body does not run.
        try {
            file = readAsset("figure.bmp");
            bmp = parseBitmap(file);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        // The tests below use fixed rows and columns such as 48 and 17, so another picture size
        // stops them here.
        ASSERT_EQ(bmp.width, 18);
        ASSERT_EQ(bmp.height, 49);
        wiblet::fillOutlineTable(table);
        const wiblet::OutlineRecord& rec = table[0];
        // Both limits guard the copy below: a count beyond the array would move the end iterator
        // out of it, and a count of zero would leave front() and back() of rects without an
        // element.
        ASSERT_GT(rec.header.count, 0);
        ASSERT_LE(rec.header.count, static_cast<std::int32_t>(rec.rects.size()));
        // Takes over just the counted rectangles. The zeroed slots behind them would otherwise
        // become the last bands and break the checks on rects.back().
        rects.assign(rec.rects.begin(), rec.rects.begin() + rec.header.count);
    }

    // Outside the picture counts as background, so the picture's border pixels have key neighbours.
    bool isKey(int x, int y) const
    {
        // The range tests stand before the pixel read so that the short circuit keeps coordinates
        // such as -1 or 18 away from bmp.at().
        return x < 0 || y < 0 || x >= bmp.width || y >= bmp.height || bmp.at(x, y) == kMagenta;
    }

    bool covered(int x, int y) const
    {
        // Right and bottom are exclusive: a rectangle with left 4 and right 7 covers columns 4, 5
        // and 6.
        return std::any_of(rects.begin(), rects.end(), [&](const wiblet::forms::Rect& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        });
    }

    Bytes file;
    Bitmap bmp;
    wiblet::OutlineTable table{};
    std::vector<wiblet::forms::Rect> rects;
};

TEST_F(FigurePicture, HeaderIsUncompressed24BitBottomUp)
{
    EXPECT_EQ(bmp.type, 0x4D42);  // "BM"
    EXPECT_EQ(bmp.infoSize, 40u);
    EXPECT_EQ(bmp.width, 18);
    EXPECT_EQ(bmp.storedHeight, 49) << "a negative height would store the rows top-down";
    EXPECT_EQ(bmp.planes, 1);
    EXPECT_EQ(bmp.bitCount, 24);
    EXPECT_EQ(bmp.compression, 0u);  // BI_RGB
    // The pixels can start no earlier than behind the 14-byte file header and the 40-byte info
    // header; a gap between them and the pixels is accepted.
    EXPECT_GE(bmp.pixelOffset, 14u + 40u);
    // 18 pixels take 54 bytes, and two bytes of padding fill the last word. The file size check
    // below relies on this 56.
    EXPECT_EQ(rowStride(18, 24), 56u);
    EXPECT_GE(file.size(), bmp.pixelOffset + 56u * 49u);
}

TEST_F(FigurePicture, UsesExactlyTheFourColoursInTheirCounts)
{
    std::map<Rgb, int> counts;
    for (const Rgb& c : bmp.pixels) {
        ++counts[c];
    }
    // The counts add up to 882, which is 18 times 49, and the three colours other than the key to
    // 457, the figure size expected in the outline test. Comparing whole maps also makes a single
    // pixel of a fifth colour fail.
    const std::map<Rgb, int> expected{{kMagenta, 425}, {kWhite, 226}, {kMidGrey, 163}, {kLightGrey, 68}};
    EXPECT_EQ(counts, expected);
}

TEST_F(FigurePicture, NonKeyPixelsAreExactlyTheOutlineRectangles)
{
    int figurePixels = 0;
    // Collects the mismatches so that a shifted outline gives one message with the number and the
    // first place, not hundreds of failures.
    std::vector<std::string> wrong;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            figurePixels += isKey(x, y) ? 0 : 1;
            // Equal answers are the error: a pixel is either key and inside a rectangle, or figure
            // and outside them.
            if (isKey(x, y) == covered(x, y)) {
                wrong.push_back(at(x, y) + (covered(x, y) ? " is key but inside" : " is figure but outside"));
            }
        }
    }
    EXPECT_EQ(figurePixels, 457);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels disagree with the outline, first: "
                               << (wrong.empty() ? std::string() : wrong.front());
}

TEST_F(FigurePicture, BorderRowsAndColumnsAreKeyColour)
{
    // Leaves rows 2 to 47 for the figure, which matches the first band's top of 2 and the last
    // band's exclusive bottom of 48.
    for (const int y : {0, 1, 48}) {
        for (int x = 0; x < bmp.width; ++x) {
            EXPECT_TRUE(isKey(x, y)) << at(x, y);
        }
    }
    for (const int x : {0, 17}) {
        for (int y = 0; y < bmp.height; ++y) {
            EXPECT_TRUE(isKey(x, y)) << at(x, y);
        }
    }
}

// The outline drawn in mid grey is what keeps the cut edge from looking ragged on any desktop.
TEST_F(FigurePicture, EdgeIsMidGreyButOnePixel)
{
    int edge = 0;
    int grey = 0;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            if (isKey(x, y)) {
                continue;
            }
            // A figure pixel counts as edge when one of its four direct neighbours is key. A key
            // pixel touching only at a corner does not make it one.
            if (isKey(x - 1, y) || isKey(x + 1, y) || isKey(x, y - 1) || isKey(x, y + 1)) {
                ++edge;
                grey += bmp.at(x, y) == kMidGrey ? 1 : 0;
            }
        }
    }
    // These two numbers allow exactly one edge pixel of another colour, but do not say where it
    // is. A redrawn picture needs both counted anew.
    EXPECT_EQ(edge, 107);
    EXPECT_EQ(grey, 106);
}

TEST_F(FigurePicture, RectanglesAreMaximalBandsOfOneRunPerRow)
{
    // Together with the check that each top equals the previous bottom, these two ends make the
    // bands cover rows 2 to 47 without a hole.
    ASSERT_EQ(rects.front().top, 2);
    ASSERT_EQ(rects.back().bottom, 48);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const wiblet::forms::Rect& r = rects[i];
        SCOPED_TRACE("rectangle " + std::to_string(i + 1));
        ASSERT_LT(r.top, r.bottom);
        ASSERT_LT(r.left, r.right);
        // The first band has no band above it to be compared with.
        if (i > 0) {
            EXPECT_EQ(r.top, rects[i - 1].bottom) << "gap or overlap with the band above";
            EXPECT_FALSE(r.left == rects[i - 1].left && r.right == rects[i - 1].right)
                << "same run as the band above: the two should be one band";
        }
        // Finds the figure's columns in the picture itself, row by row, so the rectangles are
        // measured against the pixels and not only against each other.
        for (int y = r.top; y < r.bottom; ++y) {
            std::vector<int> columns;
            for (int x = 0; x < bmp.width; ++x) {
                if (!isKey(x, y)) {
                    columns.push_back(x);
                }
            }
            // Has to stop the test, since front() and back() below need at least one column.
            ASSERT_FALSE(columns.empty()) << "row " << y;
            // A run without holes spans as many columns as it has. Columns 4, 5 and 7 would span 7
            // - 4 + 1 = 4 but number 3.
            EXPECT_EQ(columns.back() - columns.front() + 1, static_cast<int>(columns.size()))
                << "row " << y << " is not one run";
            EXPECT_EQ(columns.front(), r.left) << "row " << y;
            EXPECT_EQ(columns.back() + 1, r.right) << "row " << y;
        }
    }
}

TEST_F(FigurePicture, BoundIsTheBoundsOfTheFigure)
{
    // The start values are the opposite extremes, so the first figure pixel replaces all four.
    // Right and bottom get x + 1 and y + 1 because the bounds are exclusive there.
    int left = bmp.width;
    int top = bmp.height;
    int right = 0;
    int bottom = 0;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            if (!isKey(x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    const wiblet::forms::Rect& bound = table[0].header.bounds;
    EXPECT_EQ(bound.left, left);
    EXPECT_EQ(bound.top, top);
    EXPECT_EQ(bound.right, right);
    EXPECT_EQ(bound.bottom, bottom);

    const auto byLeft = [](const wiblet::forms::Rect& a, const wiblet::forms::Rect& b) { return a.left < b.left; };
    const auto byRight = [](const wiblet::forms::Rect& a, const wiblet::forms::Rect& b) { return a.right < b.right; };
    // The header's bounds are also compared with the rectangles. Left and right need a search over
    // the bands, while top and bottom can be read from the first and last, which run downwards in
    // order.
    EXPECT_EQ(std::min_element(rects.begin(), rects.end(), byLeft)->left, bound.left);
    EXPECT_EQ(std::max_element(rects.begin(), rects.end(), byRight)->right, bound.right);
    EXPECT_EQ(rects.front().top, bound.top);
    EXPECT_EQ(rects.back().bottom, bound.bottom);
}

// The platform is handed the header plus the counted rectangles only, so the header's sizes must agree with
// the count, and the room behind them must hold nothing that could be mistaken for a rectangle.
TEST(RegionTable, HeaderSizesAgreeAndUnusedRoomStaysZero)
{
    // Starts zeroed, so a value other than zero found later in an unused slot was put there by the
    // filling.
    wiblet::OutlineTable table{};
    wiblet::fillOutlineTable(table);
    const wiblet::forms::RegionDataHeader& header = table[0].header;
    EXPECT_EQ(header.headerBytes, wiblet::forms::kRegionHeaderBytes);
    EXPECT_EQ(header.type, wiblet::forms::kRectanglesType);
    EXPECT_EQ(header.rectBytes, header.count * wiblet::forms::kRectBytes);
    const auto room = static_cast<std::int32_t>(table[0].rects.size());
    // If the count were larger than the room, the loop below would have nothing to do and would
    // find no fault, so this is checked first.
    ASSERT_LE(header.count, room);
    for (int i = header.count; i < room; ++i) {
        EXPECT_EQ(table[0].rects[static_cast<std::size_t>(i)], wiblet::forms::Rect{}) << "slot " << i;
    }
    const wiblet::OutlineRecord& unused = table[1];
    // The or of the four fields is zero only if each of them is zero.
    EXPECT_EQ(unused.header.headerBytes | unused.header.type | unused.header.count | unused.header.rectBytes, 0);
    for (const wiblet::forms::Rect& r : unused.rects) {
        EXPECT_EQ(r, wiblet::forms::Rect{}) << "record 1 must stay all zero";
    }
}

// One 4-bit icon image: XOR plane over the AND mask, both bottom-up.
struct Icon {
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    std::uint8_t entryWidth = 0;
    // Height of the visible image alone, 32, whereas the height in info counts colour plane and
    // mask together, 64.
    std::uint8_t entryHeight = 0;
    std::uint8_t entryColours = 0;
    std::uint16_t entryBitCount = 0;
    std::uint32_t bytesInRes = 0;
    std::uint32_t imageOffset = 0;
    InfoHeader info;
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> index;  // top row first
    std::vector<bool> transparent;    // top row first; AND bit set

    static constexpr int kSize = 32;
    // Rows lie one after another, so pixel 3,2 is element 2 * 32 + 3 = 67. The palette lookup
    // needs no check because parseIcon() refuses indices beyond the palette; x and y must be 0 to
    // 31.
    Rgb colour(int x, int y) const { return palette[index[static_cast<std::size_t>(y * kSize + x)]]; }
    bool clear(int x, int y) const { return transparent[static_cast<std::size_t>(y * kSize + x)]; }
};

// Reads the directory, follows its first entry to the image, and walks through info header,
// palette, colour plane and mask in the order they are stored. Each block is bounds-checked before
// the raw indexing into it, and an unsupported format throws.
Icon parseIcon(const Bytes& file)
{
    const Fields f(file);
    Icon ico;
    ico.reserved = f.u16(0);
    ico.type = f.u16(2);
    ico.count = f.u16(4);
    ico.entryWidth = f.u8(6);
    ico.entryHeight = f.u8(7);
    ico.entryColours = f.u8(8);
    ico.entryBitCount = f.u16(12);
    ico.bytesInRes = f.u32(14);
    ico.imageOffset = f.u32(18);
    f.need(ico.imageOffset, ico.bytesInRes, "the image the directory points at");
    ico.info = readInfoHeader(f, ico.imageOffset);
    // The stored height is twice the icon's because the mask is stacked on the colour plane. The
    // strides and loops below are built on 32 pixels and 4 bits, so other formats must be turned
    // away here.
    if (ico.info.bitCount != 4 || ico.info.width != Icon::kSize || ico.info.height != 2 * Icon::kSize ||
        ico.info.size != 40) {
        throw std::runtime_error("not a 32 x 32 4-bit icon image");
    }
    // Zero in the header means the full palette of the bit depth, here 16 entries.
    const std::size_t colours = ico.info.clrUsed != 0 ? ico.info.clrUsed : 16;
    if (colours > 16) {
        throw std::runtime_error("palette larger than 4 bits can index");
    }
    const std::size_t paletteAt = ico.imageOffset + ico.info.size;
    f.need(paletteAt, colours * 4, "the palette");
    for (std::size_t i = 0; i < colours; ++i) {
        const std::size_t p = paletteAt + i * 4;
        // Palette entries are stored as blue, green, red and a fourth byte that is not used, hence
        // the reversed order.
        ico.palette.push_back(Rgb{file[p + 2], file[p + 1], file[p]});
    }
    // 32 pixels of 4 bits make 16 bytes a row; the mask with 1 bit a pixel makes 4.
    const std::size_t xorStride = rowStride(Icon::kSize, 4);
    const std::size_t andStride = rowStride(Icon::kSize, 1);
    const std::size_t xorAt = paletteAt + colours * 4;
    // With 16 colours the palette starts 40 bytes into the image, the colour plane at 104 and the
    // mask at 616, and the image ends at 744.
    const std::size_t andAt = xorAt + xorStride * Icon::kSize;
    f.need(xorAt, xorStride * Icon::kSize, "the colour plane");
    f.need(andAt, andStride * Icon::kSize, "the mask");
    for (int y = 0; y < Icon::kSize; ++y) {
        // Turns the bottom-up storage round: the top row, y = 0, is stored row 31. Both planes use
        // the same stored row.
        const std::size_t stored = static_cast<std::size_t>(Icon::kSize - 1 - y);
        for (int x = 0; x < Icon::kSize; ++x) {
            const std::size_t col = static_cast<std::size_t>(x);
            const std::uint8_t pair = file[xorAt + stored * xorStride + col / 2];
            // Two pixels share a byte, the left one in the high half: 0x3A gives 3 for column 0
            // and 10 for column 1.
            const std::uint8_t i = static_cast<std::uint8_t>(col % 2 == 0 ? pair >> 4 : pair & 0x0F);
            // Can only happen with a palette shorter than 16 entries, since 4 bits reach no
            // further than 15.
            if (i >= ico.palette.size()) {
                throw std::runtime_error(at(x, y) + " beyond the palette");
            }
            ico.index.push_back(i);
            const std::uint8_t bits = file[andAt + stored * andStride + col / 8];
            // The leftmost pixel is the highest bit. Column 10 is in byte 1 under 0x80 >> 2, which
            // is 0x20.
            ico.transparent.push_back((bits & (0x80 >> (col % 8))) != 0);
        }
    }
    return ico;
}

class IconPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            file = readAsset("wiblet.ico");
            ico = parseIcon(file);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    Bytes file;
    Icon ico;
};

TEST_F(IconPicture, HoldsOne32x32SixteenColourImageWithMask)
{
    EXPECT_EQ(ico.reserved, 0);
    EXPECT_EQ(ico.type, 1) << "1 is an icon, 2 a cursor";
    EXPECT_EQ(ico.count, 1);
    EXPECT_EQ(ico.entryWidth, 32);
    EXPECT_EQ(ico.entryHeight, 32);
    EXPECT_EQ(ico.entryColours, 16);
    EXPECT_EQ(ico.entryBitCount, 4);
    EXPECT_EQ(ico.info.planes, 1);
    EXPECT_EQ(ico.info.compression, 0u);
    EXPECT_EQ(ico.palette.size(), 16u);
    // Header, palette, 16 bytes by 32 rows of colour and 4 bytes by 32 rows of mask.
    EXPECT_EQ(ico.bytesInRes, 40u + 16u * 4u + 16u * 32u + 4u * 32u);
}

TEST_F(IconPicture, CornersAreTransparent)
{
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}}) {
        EXPECT_TRUE(ico.clear(x, y)) << at(x, y);
    }
}

// A masked pixel is XORed onto the screen: anything but black there would tint the desktop behind the icon.
TEST_F(IconPicture, MaskedPixelsAreBlackInTheColourPlane)
{
    int masked = 0;
    for (int y = 0; y < Icon::kSize; ++y) {
        for (int x = 0; x < Icon::kSize; ++x) {
            if (ico.clear(x, y)) {
                ++masked;
                EXPECT_EQ(ico.colour(x, y), kBlack) << at(x, y);
            }
        }
    }
    // Without a masked pixel the loop above would pass with nothing checked.
    EXPECT_GT(masked, 0);
}

TEST_F(IconPicture, OpaquePixelsAreTheStatuesGreys)
{
    // Black may appear but need not; the loop at the end demands only white and the two greys.
    const std::set<Rgb> allowed{kWhite, kLightGrey, kMidGrey, kBlack};
    std::set<Rgb> used;
    for (int y = 0; y < Icon::kSize; ++y) {
        for (int x = 0; x < Icon::kSize; ++x) {
            if (!ico.clear(x, y)) {
                used.insert(ico.colour(x, y));
                EXPECT_TRUE(allowed.count(ico.colour(x, y)) == 1) << at(x, y);
            }
        }
    }
    for (const Rgb& c : {kWhite, kLightGrey, kMidGrey}) {
        EXPECT_TRUE(used.count(c) == 1) << "no opaque pixel in " << ::testing::PrintToString(c);
    }
}

}  // namespace
