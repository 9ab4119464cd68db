// The overlay's box under a compositor, and the pixels a translucent overlay paints each frame.
#include "forms/overlay_box.h"

#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using wiblet::forms::grownBox;
using wiblet::forms::Rect;
using wiblet::forms::subtractRects;

namespace {

// Right and bottom are exclusive, as the loops in pixelsOf read a Rect: the last pixel is
// 1919,1079, and a square whose left is 1920 lies wholly outside.
constexpr Rect kScreen{0, 0, 1920, 1080};

// Three rules are held down here: with no box yet, the result is the squares' bounds without a
// margin; with a box, each side that a square passes moves 64 pixels beyond that square; and the
// result stays within the screen.
TEST(OverlayBox, GrowsOnlyWhereASquareLeavesIt)
{
    struct Case {
        const char* name;
        std::optional<Rect> box;
        std::vector<Rect> squares;
        std::optional<Rect> expected;
    };
    // In the clipped case the square {2, 1060, 4, 1062} passes the box on the left and at the
    // bottom. Left becomes 2 - 64 = -62 and is cut to 0, bottom becomes 1062 + 64 = 1126 and is
    // cut to 1080, while top 10 and right 200 stay.
    const std::vector<Case> cases = {
        {"first squares: their bounds",
         std::nullopt,
         {{900, 500, 902, 502}, {880, 520, 881, 521}},
         Rect{880, 500, 902, 521}},
        {"first squares partly off the overlay: what is on it",
         std::nullopt,
         {{-1, 1079, 1, 1081}},
         Rect{0, 1079, 1, 1080}},
        {"squares inside: the same box",
         Rect{800, 400, 1000, 700},
         {{800, 400, 802, 402}, {998, 698, 1000, 700}},
         Rect{800, 400, 1000, 700}},
        {"one leaves at the bottom: only the bottom moves",
         Rect{800, 400, 1000, 700},
         {{850, 699, 852, 701}},
         Rect{800, 400, 1000, 701 + 64}},
        {"one leaves left and top",
         Rect{800, 400, 1000, 700},
         {{790, 380, 792, 382}},
         Rect{790 - 64, 380 - 64, 1000, 700}},
        {"clipped to the overlay", Rect{10, 10, 200, 1000}, {{2, 1060, 4, 1062}}, Rect{0, 10, 200, 1080}},
        {"squares off the overlay leave it as it is",
         Rect{10, 10, 200, 300},
         {{-20, 1090, -18, 1092}},
         Rect{10, 10, 200, 300}},
        // Wholly beyond one edge of the overlay, within the box's span along the other axis, beside a square
        // inside the box.
        {"a square right of the overlay",
         Rect{10, 10, 200, 300},
         {{100, 100, 102, 102}, {1920, 100, 1922, 102}},
         Rect{10, 10, 200, 300}},
        {"a square left of the overlay",
         Rect{10, 10, 200, 300},
         {{100, 100, 102, 102}, {-2, 100, 0, 102}},
         Rect{10, 10, 200, 300}},
        {"a square below the overlay",
         Rect{10, 10, 200, 300},
         {{100, 100, 102, 102}, {100, 1080, 102, 1082}},
         Rect{10, 10, 200, 300}},
        {"a square above the overlay",
         Rect{10, 10, 200, 300},
         {{100, 100, 102, 102}, {100, -2, 102, 0}},
         Rect{10, 10, 200, 300}},
        {"no squares, no box", std::nullopt, {}, std::nullopt},
        {"only squares off the overlay, no box", std::nullopt, {{2000, 5, 2002, 7}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is between optionals, so no box and an empty rectangle are different
        // answers.
        EXPECT_EQ(grownBox(c.box, c.squares, kScreen), c.expected);
    }
}

// Every pixel of the rectangles, once each; a pixel twice fails the test (the pieces must not overlap).
std::set<std::pair<int, int>> pixelsOf(const std::vector<Rect>& rects, bool disjoint)
{
    std::set<std::pair<int, int>> pixels;
    for (const Rect& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // emplace reports false for a pixel already in the set. Only a list passed with
                // disjoint set is held to that; for the others a repeated pixel just merges.
                const bool fresh = pixels.emplace(x, y).second;
                if (disjoint) {
                    EXPECT_TRUE(fresh) << "pixel " << x << "," << y << " twice";
                }
            }
        }
    }
    return pixels;
}

TEST(OverlayPaint, SubtractionLeavesExactlyThePixelsNotTaken)
{
    // Squares of 1 to 6 pixels, as a frame's outline holds them, on a small grid where the two lists overlap
    // often. The outline's own rectangles never overlap (it is banded): those of `from` lie in cells of their
    // own; those of `taken` anywhere.
    constexpr int kCell = 7;
    // The seed is fixed, so with the same standard library a failing round fails again with the
    // same rectangles.
    std::mt19937 random(15);
    std::uniform_int_distribution<int> anywhere(0, 24);
    // A side can be 0, so both input lists can hold empty rectangles, which add no pixels and must
    // not come out as pieces.
    std::uniform_int_distribution<int> side(0, 6);
    std::uniform_int_distribution<int> count(0, 12);
    std::bernoulli_distribution used(0.4);
    for (int round = 0; round < 300; ++round) {
        std::vector<Rect> from;
        for (int cellY = 0; cellY < 4; ++cellY) {
            for (int cellX = 0; cellX < 4; ++cellX) {
                if (used(random)) {
                    const int width = side(random);
                    const int height = side(random);
                    // The offset stops at kCell - width, which keeps the rectangle inside its
                    // cell: in column 1 with width 4, left is 7 to 10 and right at most 14, where
                    // column 2 begins.
                    const int left = cellX * kCell + std::uniform_int_distribution<int>(0, kCell - width)(random);
                    const int top = cellY * kCell + std::uniform_int_distribution<int>(0, kCell - height)(random);
                    from.push_back(Rect{left, top, left + width, top + height});
                }
            }
        }
        std::vector<Rect> taken;
        for (int n = count(random); n > 0; --n) {
            const int left = anywhere(random);
            const int top = anywhere(random);
            taken.push_back(Rect{left, top, left + side(random), top + side(random)});
        }
        std::vector<Rect> out;
        subtractRects(from, taken, out);

        std::set<std::pair<int, int>> expected = pixelsOf(from, false);
        for (const auto& pixel : pixelsOf(taken, false)) {
            expected.erase(pixel);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(pixelsOf(out, true), expected);
        // An empty piece covers no pixel, so the set comparison above would let it pass unnoticed.
        for (const Rect& r : out) {
            EXPECT_FALSE(r.empty());
        }
        // One bad round is enough; going on could bury its message under those of the rounds after
        // it.
        if (HasFailure()) {
            break;
        }
    }
}

TEST(OverlayPaint, SubtractionOfOutlinesLeavesExactlyThePixelsOfOneNotInTheOther)
{
    // Two frames' outlines as the overlay gets them: unions of squares, in banded order.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> place(0, 40);
    std::uniform_int_distribution<int> side(1, 2);
    for (int round = 0; round < 300; ++round) {
        std::vector<Rect> squares[2];
        for (auto& list : squares) {
            for (int n = 0; n < 30; ++n) {
                const int left = place(random);
                const int top = place(random);
                const int size = side(random);
                list.push_back(Rect{left, top, left + size, top + size});
            }
        }
        // The random squares may overlap one another; unite turns them into the disjoint
        // rectangles that subtractRects is given.
        const auto before = wiblet::forms::Region::unite(squares[0]).rects();
        const auto after = wiblet::forms::Region::unite(squares[1]).rects();
        SCOPED_TRACE(round);
        // Swapping the pair checks both what vanished since the earlier outline and what is new in
        // the later one, on the same data.
        for (const auto& [from, taken] : {std::pair(before, after), std::pair(after, before)}) {
            std::vector<Rect> out;
            subtractRects(from, taken, out);
            std::set<std::pair<int, int>> expected = pixelsOf(from, false);
            for (const auto& pixel : pixelsOf(taken, false)) {
                expected.erase(pixel);
            }
            EXPECT_EQ(pixelsOf(out, true), expected);
        }
        if (HasFailure()) {
            break;
        }
    }
}

TEST(OverlayPaint, SubtractionReplacesWhatTheOutputHeld)
{
    // The two lists below are equal, so nothing remains to be put out. The 5 by 5 rectangle would
    // survive if subtractRects appended to the vector instead of replacing its content.
    std::vector<Rect> out{{0, 0, 5, 5}};
    subtractRects(std::vector<Rect>{{10, 10, 12, 12}}, std::vector<Rect>{{10, 10, 12, 12}}, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
