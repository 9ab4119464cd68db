// Start-up on the simulated desktop: the command line, the second instance, the shape, the
// placement and the fatal failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "case_names.h"
#include "forms/region.h"
#include "sim_fixture.h"

namespace wiblet::test {
namespace {

using namespace std::literals;

// The figure's outline in window pixels.
const std::vector<forms::Rect> kFigureRects = {
    {8, 2, 11, 3},   {7, 3, 13, 4},   {5, 4, 14, 5},   {4, 5, 15, 6},   {3, 6, 15, 7},   {3, 7, 17, 10},
    {2, 10, 17, 12}, {3, 12, 16, 15}, {4, 15, 15, 16}, {5, 16, 14, 17}, {7, 17, 13, 18}, {6, 18, 14, 19},
    {5, 19, 15, 21}, {4, 21, 15, 23}, {4, 23, 14, 24}, {3, 24, 14, 26}, {3, 26, 13, 28}, {3, 28, 12, 29},
    {3, 29, 13, 30}, {2, 30, 13, 31}, {1, 31, 13, 33}, {2, 33, 13, 34}, {4, 34, 12, 35}, {3, 35, 12, 36},
    {3, 36, 11, 37}, {3, 37, 10, 39}, {4, 39, 10, 40}, {4, 40, 11, 41}, {5, 41, 12, 42}, {6, 42, 13, 44},
    {5, 44, 13, 45}, {3, 45, 13, 46}, {2, 46, 13, 47}, {2, 47, 12, 48},
};

using StartUpTest = SimTest;

// At 15 twips to the pixel, 270 by 735 twips is the 18 by 49 pixels of the window. The area is the
// sum over the rectangles, which do not overlap: {3, 7, 17, 10}, for one, adds 14 x 3 = 42 to the
// 457.
TEST_F(StartUpTest, FigureIsShapedPlacedTopmostAndVisible)
{
    ASSERT_TRUE(startUp());
    const sim::Window& w = figure();
    EXPECT_EQ(w.design.caption, "Wiblet");
    EXPECT_EQ(w.rect.right - w.rect.left, 18);
    EXPECT_EQ(w.rect.bottom - w.rect.top, 49);
    EXPECT_EQ(w.picture, forms::PictureId::Figure);
    // An assertion that stops the test, because the next lines index the first outline.
    ASSERT_EQ(w.outlines.size(), 1U);
    EXPECT_EQ(w.outlines[0].rects(), kFigureRects);
    EXPECT_EQ(w.outlines[0].area(), 457);
    EXPECT_TRUE(w.visible);
    EXPECT_GE(w.topMostRaises, 1);
    EXPECT_FLOAT_EQ(system->figure.width(), 270);
    EXPECT_FLOAT_EQ(system->figure.height(), 735);
    EXPECT_TRUE(desktop->messageBoxes().empty());
}

TEST_F(StartUpTest, PictureHolderIsLoadedButNeverShown)
{
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(system->pictures.isLoaded());
    EXPECT_FALSE(system->pictures.isVisible());
    // The figure's picture came from the holder, which never had a window on the screen: a holder
    // shown even once would have left one there.
    EXPECT_EQ(system->pictures.picture(0), forms::PictureId::Figure);
    EXPECT_EQ(system->pictures.picture(1), forms::PictureId::None);
    // Window ids count from 1, so the loop runs up to and including windowCount().
    for (std::size_t id = 1; id <= desktop->windowCount(); ++id) {
        const sim::Window& w = desktop->window(static_cast<forms::WindowId>(id));
        // Passes for a window with another caption, or for the holder's own window as long as it
        // has no time of first showing.
        EXPECT_TRUE(w.design.caption != "frm_RGN_Picture" || !w.firstShownAt) << "the holder was shown";
    }
}

// The executable's folder is a fresh temporary one that takes new files, so a file written by
// start-up would appear at iniPath().
TEST_F(StartUpTest, WritesNoSettingsFile)
{
    ASSERT_TRUE(startUp());
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
}

TEST_F(StartUpTest, LeavesAnExistingSettingsFileAsItWas)
{
    // Mixed line ends, blanks around the equals sign, a junk line and no final line end: a file
    // that was parsed and written back would hardly come out byte for byte the same.
    const std::string text = "[LOCATION]\nX = 3000\n;junk\n[Option]\r\nNYOU=9";
    writeIni(text);
    ASSERT_TRUE(startUp());
    EXPECT_EQ(readIni(), text);
}

// --- placement ------------------------------------------------------------------------------------

struct PlaceCase {
    const char* name;
    // An empty view is a file with no content, which differs from no file. A view also carries its
    // length, so the case with NUL bytes reaches the file whole, where a plain C string would stop
    // at the first NUL.
    std::optional<std::string_view> ini;  // nothing: no settings file
    int left;                             // pixels on the 1920 x 1080 screen
    int top;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

// SimTest already derives from ::testing::Test, so the parameter comes in through the interface
// class; TestWithParam would bring in a second Test base.
class PlacementTest : public SimTest, public ::testing::WithParamInterface<PlaceCase> {};

// Saved twips divide by 15: X=3000 gives 200 px and Y=4500 gives 300. The position is held to the
// screen, from 0 up to 28800 - 270 = 28530 twips (1902 px) across and 16200 - 735 = 15465 twips
// (1031 px) down. A blank or absent X centres the figure whatever Y says, while an absent Y beside
// a good X counts as 0. Halves go to the even pixel: 3007.5 is 200.5 px and gives 200, 4522.5 is
// 301.5 px and gives 302.
TEST_P(PlacementTest, StandsWhereStartUpPutsIt)
{
    if (GetParam().ini) {
        // The file can be written before the program is built, since iniPath() depends only on the
        // temporary folder.
        writeIni(std::string(*GetParam().ini));
    }
    ASSERT_TRUE(startUp());
    const forms::Rect r = figureRect();
    EXPECT_EQ(r.left, GetParam().left);
    EXPECT_EQ(r.top, GetParam().top);
}

// Centred: (28800 - 270) \ 2 = 14265 twips = 951 px across; the odd 15465 halves to 7732 (not
// 7733), which is 515.47 px, so 515 and not 516 down.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(PlaceCase{"NoFile", std::nullopt, 951, 515}, PlaceCase{"EmptyFile", "", 951, 515},
                      PlaceCase{"Saved", "[LOCATION]\r\nX=3000\r\nY=4500\r\n", 200, 300},
                      PlaceCase{"SavedBlanksAndCase", "[location]\n  x =  3000  \n y=4500\n", 200, 300},
                      PlaceCase{"XOnlyBlanks", "[LOCATION]\nX=    \nY=4500\n", 951, 515},
                      PlaceCase{"XWithoutY", "[LOCATION]\nX=3000\n", 200, 0},
                      PlaceCase{"XNotANumber", "[LOCATION]\nX=left\nY=4500\n", 0, 300},
                      PlaceCase{"NegativeX", "[LOCATION]\nX=-500\nY=4500\n", 0, 300},
                      PlaceCase{"NegativeY", "[LOCATION]\nX=3000\nY=-1\n", 200, 0},
                      PlaceCase{"HugeX", "[LOCATION]\nX=99999\nY=4500\n", 1902, 300},
                      PlaceCase{"HugeY", "[LOCATION]\nX=3000\nY=1e300\n", 200, 1031},
                      PlaceCase{"BeyondDoubleRange", "[LOCATION]\nX=1e999\nY=-1e999\n", 1902, 0},
                      PlaceCase{"FitsExactlyAtBottomRight", "[LOCATION]\nX=28530\nY=15465\n", 1902, 1031},
                      PlaceCase{"DecimalCommaReadsWholePart", "[LOCATION]\nX=3000,9\nY=4500\n", 200, 300},
                      PlaceCase{"HexPosition", "[LOCATION]\nX=&HBB8\nY=4500\n", 200, 300},
                      PlaceCase{"FractionRoundsHalfToEven", "[LOCATION]\nX=3007.5\nY=4522.5\n", 200, 302},
                      PlaceCase{"BinaryJunkAndNuls",
                                "\x01\xff\n[LOCATION]\x00zz\nX=3000\x00 9\nY=45\x00"
                                "00\n"sv,
                                200, 3}),
    test_support::byCaseName);

// --- command line ---------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    const char* command;
    // The number as read, not the count of droplets: 0 and -5 stay as they are here, although the
    // stream then uses its default.
    std::int32_t amount;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes its parameter through the interface class for the same reason as PlacementTest.
class CommandLineTest : public SimTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, SetsTheAmount)
{
    // An amount index that is none of the menu's leaves the command line's count in force.
    writeIni("[Option]\r\nNYOU=3\r\n");
    // Has to be set before startUp(), which builds the desktop from config on its first call.
    config.commandLine = GetParam().command;
    ASSERT_TRUE(startUp());
    EXPECT_EQ(system->counts.amount(), GetParam().amount);
}

// Halves round to even, so 2.5 gives 2 and 3.5 gives 4. At the limits, 2147483647.4 rounds down
// into range and -2147483648.5 rounds to the even -2147483648. That value is written as a
// subtraction because 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest,
                         ::testing::Values(CommandCase{"Empty", "", 0}, CommandCase{"Blanks", "   ", 0},
                                           CommandCase{"Ten", "10", 10}, CommandCase{"HalfDown", "2.5", 2},
                                           CommandCase{"HalfUp", "3.5", 4}, CommandCase{"Letters", "abc", 0},
                                           CommandCase{"Negative", "-5", -5},
                                           CommandCase{"BlanksInside", " 1 2 3", 123},
                                           CommandCase{"Exponent", "1e3", 1000}, CommandCase{"Hex", "&H1F", 31},
                                           CommandCase{"Largest", "2147483647.4", 2147483647},
                                           CommandCase{"Smallest", "-2147483648.5", -2147483647 - 1}),
                         test_support::byCaseName);

TEST_F(StartUpTest, TooLargeCommandLineNumberEndsWithOverflowMessage)
{
    // Exactly halfway, so it rounds to the even 2147483648, one more than a 32-bit integer holds;
    // the .4 of the "Largest" case is still accepted.
    config.commandLine = "2147483647.5";
    EXPECT_FALSE(startUp());
    ASSERT_EQ(desktop->messageBoxes().size(), 1U);
    EXPECT_NE(desktop->messageBoxes()[0].text.find("Overflow"), std::string::npos);
    EXPECT_EQ(desktop->messageBoxes()[0].caption, "Wiblet");
    // The number is converted before any window is made.
    EXPECT_EQ(desktop->windowCount(), 0U);
    EXPECT_EQ(ended, 1);  // a fatal end reports failure
}

TEST_F(StartUpTest, CommandLineIsReadBeforeTheSecondInstanceIsAskedAbout)
{
    // A second start with an overflowing number still shows the overflow message: step 1 comes
    // before step 2.
    config.anotherInstance = true;
    // Both reasons to end are present at once. The status and the message tell which came first:
    // the second instance alone would end with 0 and no message box.
    config.commandLine = "99999999999";
    EXPECT_FALSE(startUp());
    ASSERT_EQ(desktop->messageBoxes().size(), 1U);
    EXPECT_NE(desktop->messageBoxes()[0].text.find("Overflow"), std::string::npos);
    EXPECT_EQ(ended, 1);
}

// --- second instance --------------------------------------------------------------------------------

TEST_F(StartUpTest, SecondInstanceEndsSilentlyBeforeAnyWindow)
{
    config.anotherInstance = true;
    // A settings file is present so that the early end can also be shown to leave it untouched.
    writeIni("[LOCATION]\nX=3000\n");
    EXPECT_FALSE(startUp());
    EXPECT_EQ(desktop->windowCount(), 0U);
    EXPECT_TRUE(desktop->messageBoxes().empty());
    EXPECT_EQ(readIni(), "[LOCATION]\nX=3000\n");
    // Being the second instance is an ordinary end, unlike the fatal ones, which report 1.
    EXPECT_EQ(ended, 0);
}

// --- shape --------------------------------------------------------------------------------------------

TEST_F(StartUpTest, RefusedOutlineIsFatalBeforeTheFigureIsSeen)
{
    // Built by hand because refuseOutlines() needs a desktop; startUp() then finds the program
    // there and does not build another.
    make();
    desktop->refuseOutlines(true);
    EXPECT_FALSE(startUp());
    ASSERT_EQ(desktop->messageBoxes().size(), 1U);
    EXPECT_EQ(desktop->messageBoxes()[0].text, "It failed in plastic surgery of a window.");
    EXPECT_EQ(desktop->messageBoxes()[0].caption, "Wiblet");
    // The windows may already exist when the outline is refused; what counts is that none with
    // this caption was ever shown.
    for (forms::WindowId id : desktop->windowsCaptioned("Wiblet")) {
        EXPECT_FALSE(desktop->window(id).firstShownAt.has_value());
    }
    EXPECT_EQ(ended, 1);
}

// Calls the shape directly, without start-up, because record 1 is the empty one and start-up gives
// the figure record 0. An empty record fails with its own message, different from that of an
// outline the window refuses.
TEST_F(StartUpTest, EmptyRecordIsFatalWithTheReadingMessage)
{
    make();
    forms::Form target(system->engine, forms::WindowSpec{"target"});
    // The table has to be filled by hand here, since startUp() does not run in this test.
    system->shape.fillTable();
    EXPECT_FALSE(runs([&] { system->shape.applyOutline(1, target); }));
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(desktop->messageBoxes().size(), 1U);
    EXPECT_EQ(desktop->messageBoxes()[0].text, "It failed in reading of region data.");
    EXPECT_EQ(desktop->messageBoxes()[0].caption, "Wiblet");
    // The failure comes before the window is given any outline.
    EXPECT_TRUE(desktop->window(target.ensureWindow()).outlines.empty());
}

TEST_F(StartUpTest, SizeFigureKnowsOnlyFigureZero)
{
    make();
    forms::Form target(system->engine, forms::WindowSpec{"target"});
    // A starting size unlike the figure's, so that both the call that changes nothing and the one
    // that sets 270 by 735 can be told apart.
    target.setBounds(0, 0, 300, 600);
    system->shape.applySize(1, target);
    EXPECT_FLOAT_EQ(target.width(), 300);
    EXPECT_FLOAT_EQ(target.height(), 600);
    system->shape.applySize(0, target);
    EXPECT_FLOAT_EQ(target.width(), 270);
    EXPECT_FLOAT_EQ(target.height(), 735);
}

// Checks the numbers in the header against each other: 34 rectangles of 16 bytes make 544, and
// with the 32 bytes of the header that is the 576 handed over.
TEST_F(StartUpTest, RegionTableRecords)
{
    make();
    system->shape.fillTable();
    const OutlineRecord& r0 = system->shape.table()[0];
    EXPECT_EQ(r0.header.headerBytes, 32);
    EXPECT_EQ(r0.header.type, 1);
    EXPECT_EQ(r0.header.count, 34);
    EXPECT_EQ(r0.header.rectBytes, 544);
    // The smallest box around all the rectangles: left 1 comes from {1, 31, 13, 33}, right 17 from
    // {3, 7, 17, 10}, top 2 from the first and bottom 48 from the last.
    EXPECT_EQ(r0.header.bounds, (forms::Rect{1, 2, 17, 48}));
    for (std::size_t i = 0; i < kFigureRects.size(); ++i) {
        EXPECT_EQ(r0.rects.at(i), kFigureRects[i]) << "rectangle " << i + 1;
    }
    // Index 34 is the 35th place, which the count of 34 leaves out; it has to stay zero.
    EXPECT_EQ(r0.rects.at(34), forms::Rect{});
    // The header and the 34 counted rectangles are handed over, not the record's room for 35.
    EXPECT_EQ(system->shape.outlineBytes(0), 576U);

    const OutlineRecord& r1 = system->shape.table()[1];
    // The fields joined by OR give 0 only if every one of them is 0. This all-zero record is what
    // EmptyRecordIsFatalWithTheReadingMessage relies on.
    EXPECT_EQ(r1.header.headerBytes | r1.header.type | r1.header.count | r1.header.rectBytes, 0);
    EXPECT_EQ(r1.header.bounds, forms::Rect{});
    EXPECT_TRUE(std::all_of(r1.rects.begin(), r1.rects.end(), [](const forms::Rect& r) { return r == forms::Rect{}; }));
}

}  // namespace
}  // namespace wiblet::test
