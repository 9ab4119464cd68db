// Several monitors on the simulated desktop: where start-up puts the figure, which monitor a
// stream runs on, and where its droplets stop, as the monitors are laid out and as they change.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "case_names.h"
#include "forms/region.h"
#include "sim_fixture.h"

namespace wiblet::test {
namespace {

using Monitors = std::vector<forms::Monitor>;

// A 1920 x 1080 primary with a taskbar of 40 pixels along its bottom, as most tests have it.
const forms::Monitor kPrimary = sim::kPlainMonitor;
// A 1280 x 1024 monitor right of the primary, top edges in line, no panel: below it, down to the
// primary's bottom, lies a gap that no monitor shows.
const forms::Monitor kRight{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}};
// A 1280 x 1024 monitor above the primary, with a 24-pixel panel along its top.
const forms::Monitor kAbove{{320, -1024, 1600, 0}, {320, -1000, 1600, 0}};
// A 1280 x 1024 monitor left of the primary, bottom edges in line, with a 30-pixel panel along
// its bottom.
const forms::Monitor kLeft{{-1280, 56, 0, 1080}, {-1280, 56, 0, 1050}};
// The primary with a 32-pixel bar along its top and nothing at its bottom.
const forms::Monitor kPrimaryTopBar{{0, 0, 1920, 1080}, {0, 32, 1920, 1080}};

// The settings of a figure at a place in twips, and an amount index that is none of the menu's,
// so that the command line's count is the one in force.
std::string placeAt(const std::string& x, const std::string& y)
{
    return "[LOCATION]\r\nX=" + x + "\r\nY=" + y + "\r\n[Option]\r\nNYOU=3\r\n";
}
constexpr const char* kNoPlace = "[Option]\r\nNYOU=3\r\n";

struct LayoutCase {
    const char* name;
    Monitors monitors;
    std::string ini;
    forms::Rect figure;   // where start-up puts it (screen pixels; 18 x 49)
    forms::Rect overlay;  // the bounds of the monitor the first stream runs on
    int floor;            // the bottom of that monitor's work area (screen pixels)
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

forms::Rect figureAt(int left, int top)
{
    return {left, top, left + 18, top + 49};
}

class MonitorsTest : public SimTest {
protected:
    void startWith(const Monitors& monitors, const std::string& ini, const char* command = "10")
    {
        config.metrics.monitors = monitors;
        config.commandLine = command;
        writeIni(ini);
        ASSERT_TRUE(startUp());
    }
    const sim::Window& overlay() { return desktop->window(overlayId()); }
    // The screen row below the lowest square of every outline the overlay had.
    int lowestSquaresBottom()
    {
        const sim::Window& w = overlay();
        EXPECT_FALSE(w.outlines.empty());
        int lowest = std::numeric_limits<int>::min();
        for (const forms::Region& outline : w.outlines) {
            if (!outline.rects().empty()) {
                lowest = std::max(lowest, outline.bounds().bottom + w.rect.top);
            }
        }
        return lowest;
    }
    // The droplets fall to the floor and are cut off there: the lowest square ends on it or at
    // most one step (well under 12 pixels at these heights) above it.
    void expectFloorAt(int floor)
    {
        framesUntil([&] { return system->counts.falling() <= 0; });
        const int bottom = lowestSquaresBottom();
        EXPECT_LE(bottom, floor);
        EXPECT_GT(bottom, floor - 12);
    }
};

class MonitorLayoutTest : public MonitorsTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MonitorLayoutTest, FigureStandsOnAMonitorAndTheStreamFallsOnTheOneUnderItsSpout)
{
    const LayoutCase& c = GetParam();
    startWith(c.monitors, c.ini);
    EXPECT_EQ(figureRect(), c.figure);
    EXPECT_EQ(overlay().rect, c.overlay);
    expectFloorAt(c.floor);
    // Every square came out of the spout at the figure's left edge, 32 pixels below its top, in
    // the overlay's own pixels.
    const forms::Rect first = overlay().outlines.at(0).bounds();
    EXPECT_EQ(first.left + overlay().rect.left, c.figure.left);
    EXPECT_EQ(first.top + overlay().rect.top, c.figure.top + 32);
}

// Twips: 15 to the pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorLayoutTest,
    ::testing::Values(
        LayoutCase{"PrimaryOnlyCentred", {kPrimary}, kNoPlace, figureAt(951, 515), kPrimary.bounds, 1040},
        // The floor is the work area's bottom edge, not its height counted from the screen's top.
        LayoutCase{"TopBarFloorAtTheBottom", {kPrimaryTopBar}, kNoPlace, figureAt(951, 515), kPrimary.bounds, 1080},
        LayoutCase{
            "SideBySideCentredOnThePrimary", {kPrimary, kRight}, kNoPlace, figureAt(951, 515), kPrimary.bounds, 1040},
        LayoutCase{
            "PrimaryListedFirstWhereverItIs", {kRight, kPrimary}, kNoPlace, figureAt(2551, 487), kRight.bounds, 1024},
        LayoutCase{"SavedOnTheSecondMonitorStays",
                   {kPrimary, kRight},
                   placeAt("37500", "3000"),
                   figureAt(2500, 200),
                   kRight.bounds,
                   1024},
        LayoutCase{"SpoutOnTheSharedEdgeIsTheRightMonitors",
                   {kPrimary, kRight},
                   placeAt("28800", "3000"),
                   figureAt(1920, 200),
                   kRight.bounds,
                   1024},
        LayoutCase{"FitsExactlyInTheSecondMonitorsCorner",
                   {kPrimary, kRight},
                   placeAt("47730", "14625"),
                   figureAt(3182, 975),
                   kRight.bounds,
                   1024},
        LayoutCase{"InTheGapBelowTheShorterMonitor",
                   {kPrimary, kRight},
                   placeAt("37500", "15420"),
                   figureAt(2500, 975),
                   kRight.bounds,
                   1024},
        LayoutCase{"BeyondTheRightEdge",
                   {kPrimary, kRight},
                   placeAt("99999", "3000"),
                   figureAt(3182, 200),
                   kRight.bounds,
                   1024},
        LayoutCase{"JustBelowTheScreenUnderTheSecond",
                   {kPrimary, kRight},
                   placeAt("37500", "16500"),
                   figureAt(2500, 975),
                   kRight.bounds,
                   1024},
        // 10 of its 18 pixels on the primary, 8 on the right: onto the primary, whole.
        LayoutCase{"StraddlingGoesToTheMonitorWithMore",
                   {kPrimary, kRight},
                   placeAt("28650", "3000"),
                   figureAt(1902, 200),
                   kPrimary.bounds,
                   1040},
        LayoutCase{"BeyondEveryNumberGoesToThePrimary",
                   {kPrimary, kRight},
                   placeAt("1e999", "-1e999"),
                   figureAt(1902, 0),
                   kPrimary.bounds,
                   1040},
        LayoutCase{"SavedOnTheMonitorAbove",
                   {kPrimary, kAbove},
                   placeAt("9000", "-7500"),
                   figureAt(600, -500),
                   kAbove.bounds,
                   0},
        LayoutCase{
            "AboveEverything", {kPrimary, kAbove}, placeAt("9000", "-30000"), figureAt(600, -1024), kAbove.bounds, 0},
        LayoutCase{"AboveTheCornerNextToTheUpperMonitor",
                   {kPrimary, kAbove},
                   placeAt("1500", "-6000"),
                   figureAt(320, -400),
                   kAbove.bounds,
                   0},
        LayoutCase{"JustAboveThePrimaryBesideTheUpperMonitor",
                   {kPrimary, kAbove},
                   placeAt("1500", "-3000"),
                   figureAt(100, 0),
                   kPrimary.bounds,
                   1040},
        LayoutCase{"SavedAtNegativeCoordinates",
                   {kPrimary, kLeft},
                   placeAt("-15000", "4500"),
                   figureAt(-1000, 300),
                   kLeft.bounds,
                   1050},
        LayoutCase{"InTheGapAboveTheShorterLeftMonitor",
                   {kPrimary, kLeft},
                   placeAt("-15000", "300"),
                   figureAt(-1000, 56),
                   kLeft.bounds,
                   1050},
        LayoutCase{"BeyondTheLeftEdge",
                   {kPrimary, kLeft},
                   placeAt("-99999", "4500"),
                   figureAt(-1280, 300),
                   kLeft.bounds,
                   1050},
        LayoutCase{"AllFourCentredOnThePrimary",
                   {kPrimary, kRight, kAbove, kLeft},
                   kNoPlace,
                   figureAt(951, 515),
                   kPrimary.bounds,
                   1040}),
    test_support::byCaseName);

// --- the stream on its monitor ----------------------------------------------------------------

TEST_F(MonitorsTest, DraggedOntoTheSecondMonitorTheStreamFollowsAndTheNextStartKeepsThePlace)
{
    startWith({kPrimary, kRight}, placeAt("27000", "6000"));  // 1800, 400 on the primary
    ASSERT_EQ(overlay().rect, kPrimary.bounds);
    desktop->answerDrag = [this](forms::WindowId window) { desktop->userMove(window, 2100, 400); };
    desktop->press(figureId(), forms::kLeftButton);
    desktop->answerDrag = nullptr;
    EXPECT_EQ(overlay().rect, kRight.bounds);
    expectFloorAt(1024);
    EXPECT_NE(readIni().find("X=31500"), std::string::npos) << readIni();

    // A new start on the same desktop finds the figure where it was left.
    system.reset();
    desktop.reset();
    ASSERT_TRUE(startUp());
    EXPECT_EQ(figureRect(), figureAt(2100, 400));
    EXPECT_EQ(overlay().rect, kRight.bounds);
}

struct StickCase {
    const char* name;
    forms::Rect window;  // the foreground window's outer rectangle
    forms::Rect overlay;
};

void PrintTo(const StickCase& c, std::ostream* os)
{
    *os << c.name;
}

class MonitorStickTest : public MonitorsTest, public ::testing::WithParamInterface<StickCase> {};

TEST_P(MonitorStickTest, StickModeFollowsAWindowOnAnyMonitorAndItsStreamFallsThere)
{
    writeIni("[WATCH]\r\nFIX=TRUE\r\n[Option]\r\nNYOU=3\r\n");
    config.metrics.monitors = {kPrimary, kRight};
    config.commandLine = "10";
    ASSERT_TRUE(startUp());
    const forms::Rect& window = GetParam().window;
    desktop->setForeground(desktop->addNativeWindow("Editor", window));
    frames(10);  // the poll's next tick
    EXPECT_EQ(figureRect(), figureAt(window.left, window.top - 47));
    EXPECT_EQ(overlay().rect, GetParam().overlay);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorStickTest,
    ::testing::Values(StickCase{"OnTheSecondMonitor", {2200, 300, 2800, 700}, kRight.bounds},
                      // The spout, 15 pixels above the screen, is on no monitor: the nearest is the right one.
                      StickCase{"AtTheTopOfTheSecondMonitor", {2200, 0, 2800, 700}, kRight.bounds},
                      StickCase{"OnThePrimary", {300, 400, 900, 800}, kPrimary.bounds}),
    test_support::byCaseName);

TEST_F(MonitorsTest, PanelThatComesWhileTheStreamFallsMovesItsFloor)
{
    startWith({kPrimary, kRight}, placeAt("37500", "3000"));
    frames(40);
    desktop->setMonitors({kPrimary, {kRight.bounds, {1920, 0, 3200, 990}}});
    expectFloorAt(990);
}

// The monitors change while the figure stands on the right monitor and its stream falls there.
struct ChangeCase {
    const char* name;
    Monitors after;
    forms::Rect figure;   // where the figure stands after the change
    forms::Rect overlay;  // the bounds of the monitor the stream falls on then
    int floor;
    bool newStream;  // whether the stream started again
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MonitorChangeTest : public MonitorsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MonitorChangeTest, FigureComesOntoAMonitorAndAStreamWhoseMonitorWentStartsAgain)
{
    const ChangeCase& c = GetParam();
    startWith({kPrimary, kRight}, placeAt("37500", "3000"));
    frames(40);
    const forms::WindowId first = overlayId();
    const std::string saved = readIni();
    desktop->setMonitors(c.after);
    EXPECT_EQ(figureRect(), c.figure);
    EXPECT_EQ(overlayId() != first, c.newStream);
    EXPECT_EQ(overlay().rect, c.overlay);
    expectFloorAt(c.floor);
    EXPECT_EQ(readIni(), saved) << "the change wrote the settings";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorChangeTest,
    ::testing::Values(
        // Unplugged: onto the primary's right edge, as a start-up would put it, and the stream anew there.
        ChangeCase{"RightMonitorGoes", {kPrimary}, figureAt(1902, 200), kPrimary.bounds, 1040, true},
        // The right monitor alone stays, now the primary: the figure stands whole on it.
        ChangeCase{"PrimaryGoes", {kRight}, figureAt(2500, 200), kRight.bounds, 1024, false},
        // Moved below the primary: the primary is nearer to the figure than the monitor that moved.
        ChangeCase{"RightMonitorMovesBelow",
                   {kPrimary, {{0, 1080, 1280, 2104}, {0, 1080, 1280, 2104}}},
                   figureAt(1902, 200),
                   kPrimary.bounds,
                   1040,
                   true},
        // A panel on the figure's monitor: the same monitor, the stream goes on to the new floor.
        ChangeCase{"PanelOnTheFiguresMonitor",
                   {kPrimary, {kRight.bounds, {1920, 0, 3200, 990}}},
                   figureAt(2500, 200),
                   kRight.bounds,
                   990,
                   false},
        // Another monitor comes: nothing moves.
        ChangeCase{"ThirdMonitorComes", {kPrimary, kRight, kLeft}, figureAt(2500, 200), kRight.bounds, 1024, false}),
    test_support::byCaseName);

TEST_F(MonitorsTest, MonitorsThatChangeInsideAFramesPumpRestartTheStreamSafely)
{
    startWith({kPrimary, kRight}, placeAt("37500", "3000"));
    frames(40);
    desktop->postToNextPump([this] { desktop->setMonitors({kPrimary}); });
    frames(2);
    EXPECT_EQ(figureRect(), figureAt(1902, 200));
    EXPECT_EQ(overlay().rect, kPrimary.bounds);
    expectFloorAt(1040);
}

TEST_F(MonitorsTest, MonitorPluggedInWhileTheProgramRunsTakesTheNextStream)
{
    startWith({kPrimary}, placeAt("37500", "3000"));
    // Start-up brought the figure onto the primary's right edge.
    EXPECT_EQ(figureRect(), figureAt(1902, 200));
    desktop->setMonitors({kPrimary, kRight});
    desktop->answerDrag = [this](forms::WindowId window) { desktop->userMove(window, 2500, 200); };
    desktop->press(figureId(), forms::kLeftButton);
    EXPECT_EQ(overlay().rect, kRight.bounds);
    expectFloorAt(1024);
}

TEST_F(MonitorsTest, DesktopThatReportsNoMonitorGetsOneOfNoSize)
{
    startWith({}, placeAt("3000", "3000"));
    EXPECT_EQ(figureRect(), figureAt(-18, -49));
    EXPECT_EQ(overlay().rect, forms::Rect{});
    frames(100);  // the droplets finish at once below the floor at the top of the screen
    EXPECT_EQ(system->counts.falling(), 0);
}

}  // namespace
}  // namespace wiblet::test
