// Regions as values: the banded union the overlay hands to the window system, and region data as
// the platform reads it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "figure/figure_shape.h"
#include "forms/region.h"

namespace {

namespace forms = wiblet::forms;
using forms::Rect;
using forms::Region;

// Expands rectangles into their single pixels by brute force, as a reference independent of the
// region code. Right and bottom edges are excluded, so {0, 0, 2, 1} gives (0,0) and (1,0), and an
// empty or inverted rectangle gives nothing. Being a set, the result counts an overlapped pixel
// once.
std::set<std::pair<int, int>> pixelsOf(const std::vector<Rect>& rects)
{
    std::set<std::pair<int, int>> out;
    for (const Rect& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

struct UniteCase {
    const char* name;
    std::vector<Rect> in;
    // Compared element by element, so the order counts: bands from top to bottom, and left to
    // right within a band.
    std::vector<Rect> out;
};

TEST(RegionUnite, GivesTheCanonicalBandedForm)
{
    // The overlap case shows the banding: the edges at y = 0, 1, 2 and 3 cut the two squares into
    // three rows, spanning x 0 to 2, then 0 to 3 where both lie, then 1 to 3. Rows with equal
    // columns join only if they touch.
    const std::vector<UniteCase> cases = {
        {"nothing", {}, {}},
        {"empty rectangles add nothing", {{5, 5, 5, 9}, {1, 1, 0, 2}}, {}},
        {"one square", {{3, 4, 5, 6}}, {{3, 4, 5, 6}}},
        {"duplicates", {{3, 4, 5, 6}, {3, 4, 5, 6}}, {{3, 4, 5, 6}}},
        {"side by side merge", {{0, 0, 1, 1}, {1, 0, 2, 1}}, {{0, 0, 2, 1}}},
        {"stacked with same columns merge", {{0, 1, 2, 2}, {0, 0, 2, 1}}, {{0, 0, 2, 2}}},
        {"apart in one band", {{5, 0, 6, 1}, {0, 0, 1, 1}}, {{0, 0, 1, 1}, {5, 0, 6, 1}}},
        {"overlap splits into bands", {{0, 0, 2, 2}, {1, 1, 3, 3}}, {{0, 0, 2, 1}, {0, 1, 3, 2}, {1, 2, 3, 3}}},
        {"gap between rows keeps bands apart", {{0, 0, 1, 1}, {0, 2, 1, 3}}, {{0, 0, 1, 1}, {0, 2, 1, 3}}},
        {"contained", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {"negative coordinates", {{-3, -2, -1, 0}, {-1, -2, 1, 0}}, {{-3, -2, 1, 0}}},
    };
    for (const UniteCase& c : cases) {
        const Region r = Region::unite(c.in);
        EXPECT_EQ(r.rects(), c.out) << c.name;
        EXPECT_TRUE(forms::isBanded(r.rects())) << c.name;
    }
}

TEST(RegionUnite, RandomSquaresCoverExactlyTheirPixels)
{
    // The fixed seed makes each run draw the same squares, so a failing round number can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Rect> squares;
        // From 0 to 159 squares of side 1 or 2 on a 40 by 40 field: crowded enough for many
        // overlaps and shared edges, and an empty input is possible.
        const int n = static_cast<int>(random() % 160);
        for (int i = 0; i < n; ++i) {
            const int x = static_cast<int>(random() % 40);
            const int y = static_cast<int>(random() % 40);
            const int size = 1 + static_cast<int>(random() % 2);
            squares.push_back({x, y, x + size, y + size});
        }
        const Region r = Region::unite(squares);
        // The pixel sets alone would not show overlapping or needlessly split rectangles, so the
        // form is checked as well as the coverage.
        ASSERT_TRUE(forms::isBanded(r.rects())) << "round " << round;
        ASSERT_EQ(pixelsOf(r.rects()), pixelsOf(squares)) << "round " << round;
        ASSERT_EQ(r.area(), static_cast<std::int64_t>(pixelsOf(squares).size()));
    }
}

TEST(RegionBanded, RejectsWhatIsNotCanonical)
{
    const std::vector<std::pair<const char*, std::vector<Rect>>> notBanded = {
        {"unsorted bands", {{0, 2, 1, 3}, {0, 0, 1, 1}}},
        {"unsorted in band", {{5, 0, 6, 1}, {0, 0, 1, 1}}},
        {"touching in band", {{0, 0, 1, 1}, {1, 0, 2, 1}}},
        {"ragged band", {{0, 0, 1, 1}, {3, 0, 4, 2}}},
        {"overlapping bands", {{0, 0, 1, 2}, {0, 1, 2, 3}}},
        {"mergeable neighbours", {{0, 0, 2, 1}, {0, 1, 2, 2}}},
        {"empty rectangle", {{0, 0, 0, 1}}},
    };
    // Input that breaks the form must still come out of fromBanded in canonical form, with exactly
    // the same pixels covered.
    for (const auto& [name, rects] : notBanded) {
        EXPECT_FALSE(forms::isBanded(rects)) << name;
        EXPECT_TRUE(forms::isBanded(Region::fromBanded(rects).rects())) << name;
        EXPECT_EQ(pixelsOf(Region::fromBanded(rects).rects()), pixelsOf(rects)) << name;
    }
}

// --- region data ----------------------------------------------------------------------------------

TEST(RegionData, FigureRecordMakesItsThirtyFourRectanglesFrom576Bytes)
{
    wiblet::OutlineTable table{};
    wiblet::fillOutlineTable(table);
    // 34 rectangles of four 32-bit edges take 544 bytes, which leaves 32 of the 576 for the
    // header.
    const auto region = Region::fromRegionData(table[0].header, table[0].rects, 576);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->rects().size(), 34U);
    EXPECT_EQ(region->area(), 457);
    EXPECT_EQ(region->bounds(), (Rect{1, 2, 17, 48}));
    EXPECT_TRUE(forms::isBanded(region->rects()));
    // One byte short of the counted rectangles is refused.
    EXPECT_FALSE(Region::fromRegionData(table[0].header, table[0].rects, 575).has_value());
}

TEST(RegionData, DamagedHeadersAreRefused)
{
    wiblet::OutlineTable table{};
    wiblet::fillOutlineTable(table);
    EXPECT_FALSE(Region::fromRegionData(table[1].header, table[1].rects, 0).has_value());  // the empty record
    EXPECT_FALSE(Region::fromRegionData(table[1].header, table[1].rects, 592).has_value());

    // The unary plus turns each lambda into a plain function pointer; without it the list would
    // hold four different types and not compile.
    for (auto damage : {+[](wiblet::OutlineRecord& r) { r.header.type = 2; },
                        +[](wiblet::OutlineRecord& r) { r.header.headerBytes = 16; },
                        +[](wiblet::OutlineRecord& r) { r.header.count = -1; },
                        +[](wiblet::OutlineRecord& r) { r.header.count = 36; }}) {
        // A fresh copy each time keeps the damages from adding up, so each one must be refused by
        // itself. The 1024 bytes passed would hold even 36 rectangles (32 + 36 * 16 = 608), so
        // that count is not refused for want of bytes.
        wiblet::OutlineRecord copy = table[0];
        damage(copy);
        EXPECT_FALSE(Region::fromRegionData(copy.header, copy.rects, 1024).has_value());
    }
}

}  // namespace
