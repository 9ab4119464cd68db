// End-to-end: the programs on a screen of two monitors, and with a panel along the top. The stream runs on the
// monitor under the figure's spout and its droplets stop at the bottom of that monitor's work area; start-up
// keeps a place that a monitor shows whole and brings any other onto the nearest monitor; a place dragged to
// on the second monitor is still there at the next start.
//
// The Windows program runs in a Wine that takes the monitors from the server's Xinerama heads (see
// WinePrefix). These tests wait for seconds of real time; what they check is what the X server holds.
#include "harness/edge_panel.h"
#include "program_fixture.h"

#include <algorithm>
#include <climits>

namespace wiblet::e2e {
namespace {

constexpr int kSpoutBelowTop = 32;
// A 1920 x 1080 primary and a 1280 x 1024 monitor to its right, top edges in line.
const Rect kPrimary{0, 0, 1920, 1080};
const Rect kSecond{1920, 0, 3200, 1024};
const Rgb kDroplet{230, 230, 230};

int lowestBottom(const std::vector<Rect>& rects)
{
    int bottom = INT_MIN;
    for (const auto& r : rects)
        bottom = std::max(bottom, r.bottom);
    return bottom;
}

std::vector<std::string> figureAt(int left, int top)
{
    // An amount index that is none of the menu's, so that the command-line count is the one in force.
    return {"[Option]", "NYOU=3", "[LOCATION]", "X=" + std::to_string(left * 15), "Y=" + std::to_string(top * 15)};
}

class MonitorsTest : public ProgramTest {
protected:
    // The program's overlay on the monitor, once one shows; nothing within the time.
    [[nodiscard]] std::optional<WindowState> waitForOverlayOn(const Rect& monitor, Clock::duration timeout) const
    {
        std::optional<WindowState> found;
        // The Linux program's overlay covers the monitor; the Windows program's only the stream, on it.
        const auto on = [&](const WindowState& w) {
            if (kind() == ProgramKind::Linux)
                return w.bounds() == monitor;
            return isOverlay(w) && w.left >= monitor.left && w.top >= monitor.top &&
                   w.bounds().right <= monitor.right && w.bounds().bottom <= monitor.bottom;
        };
        pollUntil(timeout, [&] {
            for (const auto& w : allNamedWindows())
                if (on(w))
                    found = w;
            return found.has_value();
        });
        return found;
    }
    // Waits until the stream's outline has come down to `floor` and then stood still; its last outline, in
    // root coordinates, or nothing (and a failure). `deepest_` is then the lowest square bottom seen on the way.
    std::optional<std::vector<Rect>> spentStream(const WindowState& overlay, int floor)
    {
        std::vector<Rect> last;
        auto lastChange = Clock::now();
        int& deepest = deepest_;
        deepest = INT_MIN;
        const bool spent = pollUntil(
            60s,
            [&] {
                const auto shape = overlayOutline(overlay);
                if (!shape)
                    return true;
                if (*shape != last) {
                    last = *shape;
                    lastChange = Clock::now();
                }
                deepest = std::max(deepest, lowestBottom(last));
                return deepest >= floor - 60 && Clock::now() - lastChange >= 1500ms;
            },
            40ms);
        if (!spent || !readWindow(display(), overlay.id)) {
            ADD_FAILURE() << "the stream never came to rest at the floor; deepest square bottom " << deepest;
            return std::nullopt;
        }
        // Down to the floor and no further: nothing of the stream below the work area.
        EXPECT_LE(deepest, floor) << "a square reached below the floor";
        return last;
    }

    int deepest_ = INT_MIN;
};

class TwoMonitors : public MonitorsTest {
protected:
    [[nodiscard]] ScreenLayout screenLayout() const override
    {
        return {3200, 1080, {{"left", kPrimary, true}, {"right", kSecond, false}}};
    }
};

TEST_P(TwoMonitors, StreamOnTheSecondMonitorCoversItAndStopsAtTheBottomOfItsWorkArea)
{
    // A task bar along the bottom of the second monitor only.
    constexpr int kPanelHeight = 40;
    const EdgePanel panel(display(), kSecond, EdgePanel::Edge::Bottom, kPanelHeight, 0x303030);
    ASSERT_TRUE(panel.waitReserved(5s)) << "openbox did not reserve the panel's height";
    const int floor = kSecond.bottom - kPanelHeight;

    program().writeSettings(settingsText(figureAt(2500, 200)));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->left, 2500);
    EXPECT_EQ(figure->top, 200);

    const auto overlay = waitForOverlayOn(kSecond, startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay over the second monitor";
    for (const auto& w : allNamedWindows())
        EXPECT_TRUE(w.id == overlay->id || w.id == figure->id) << "another window of the program: " << describe(w);

    const auto last = spentStream(*overlay, floor);
    ASSERT_TRUE(last);
    SCOPED_TRACE(describe(*last));
    const ScreenImage screen(display(), kSecond);
    for (const auto& r : *last) {
        EXPECT_LE(r.bottom, floor) << describe(r) << " lies over the panel";
        EXPECT_LE(r.left, figure->left) << describe(r) << " lies right of the spout";
        EXPECT_GE(r.left, kSecond.left) << describe(r) << " is off the second monitor";
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                EXPECT_EQ(screen.at(x, y), kDroplet)
                    << "the square " << describe(r) << " does not show at " << x << "," << y;
        }
    }
}

TEST_P(TwoMonitors, WithoutASavedPlaceTheFigureStartsInTheMiddleOfThePrimary)
{
    program().writeSettings(settingsText({"[Option]", "NYOU=3"}));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    // Whole twips halved toward zero: (1920 - 18) / 2 and (1080 - 49) / 2 pixels.
    EXPECT_EQ(figure->left, 951);
    EXPECT_EQ(figure->top, 515);
    EXPECT_TRUE(waitForOverlayOn(kPrimary, startupDeadline(kind()))) << "no overlay over the primary";
}

TEST_P(TwoMonitors, PlaceInTheGapBelowTheShorterMonitorIsBroughtWholeOntoIt)
{
    // 1028 is below the second monitor's bottom (1024), above the screen's (1080).
    program().writeSettings(settingsText(figureAt(2500, 1028)));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->left, 2500);
    EXPECT_EQ(figure->top, kSecond.bottom - kFigureHeight);
    EXPECT_TRUE(waitForOverlayOn(kSecond, startupDeadline(kind()))) << "no overlay over the second monitor";
}

TEST_P(TwoMonitors, FigureDraggedOntoTheSecondMonitorStreamsThereAndStaysThereAtTheNextStart)
{
    program().writeSettings(settingsText(figureAt(1800, 400)));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(figure->left, 1800);
    const auto first = waitForOverlayOn(kPrimary, startupDeadline(kind()));
    ASSERT_TRUE(first) << "no overlay over the primary";

    const ShapeRecorder recorder(server().displayName());
    dragBy(*figure, 300, 0);
    std::optional<WindowState> moved;
    EXPECT_TRUE(pollUntil(5s,
                          [&] {
                              const auto now = figures();
                              moved = now.empty() ? std::nullopt : std::optional(now.front());
                              return moved && moved->left == 2100 && moved->top == 400;
                          }))
        << "the figure is not where the pointer took it: " << (moved ? describe(*moved) : "gone");
    const auto stored = [&](const char* key) { return iniValue(fileText(program().settingsFile()), "LOCATION", key); };
    EXPECT_TRUE(pollUntil(5s, [&] { return stored("X") == "31500" && stored("Y") == "6000"; }))
        << "settings file:\n"
        << fileText(program().settingsFile());

    // The new stream covers the second monitor, and its first droplets come out of the spout there.
    const auto stream = waitForOverlayOn(kSecond, startupDeadline(kind()));
    ASSERT_TRUE(stream) << "no overlay over the second monitor after the drag";
    EXPECT_FALSE(readWindow(display(), first->id)) << "the old stream is still shown";
    expectStreamComesOutAt(recorder, *stream, 2100, 400 + kSpoutBelowTop);

    stopPrograms();
    start();
    const auto again = waitForFigure();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, 2100);
    EXPECT_EQ(again->top, 400);
}

// Monitors rearranged while the program runs: the next stream finds them as they are.
using MonitorsChange = TwoMonitors;

TEST_P(MonitorsChange, NextStreamGoesOntoTheSecondMonitorWhereItWasMovedTo)
{
    program().writeSettings(settingsText(figureAt(1800, 400)));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(waitForOverlayOn(kPrimary, startupDeadline(kind()))) << "no overlay over the primary";

    // Down by 56 pixels, bottom edges in line.
    const Rect moved{kSecond.left, 56, kSecond.right, 1080};
    server().setMonitor({"right", moved, false});
    sleepFor(500ms);
    dragBy(*figure, 300, 0);
    EXPECT_TRUE(waitForOverlayOn(moved, startupDeadline(kind()))) << "no overlay over the moved monitor";
}

TEST_P(MonitorsChange, FigureOnAMonitorThatGoesComesOntoTheOtherAndItsStreamStartsAgainThere)
{
    program().writeSettings(settingsText(figureAt(2500, 400)));
    const std::string saved = fileText(program().settingsFile());
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(figure->left, 2500);
    const auto first = waitForOverlayOn(kSecond, startupDeadline(kind()));
    ASSERT_TRUE(first) << "no overlay over the second monitor";

    // Unplugged while its stream falls: the figure comes onto the primary's right edge, as a start would
    // put it, and the stream starts again there.
    sleepFor(1s);
    server().removeMonitor("right");
    std::optional<WindowState> moved;
    EXPECT_TRUE(pollUntil(10s,
                          [&] {
                              const auto now = figures();
                              moved = now.empty() ? std::nullopt : std::optional(now.front());
                              return moved && moved->left == kPrimary.right - kFigureWidth && moved->top == 400;
                          }))
        << "the figure stays off the monitors: " << (moved ? describe(*moved) : "gone");
    const auto stream = waitForOverlayOn(kPrimary, 10s);
    ASSERT_TRUE(stream) << "no new stream over the primary";
    EXPECT_FALSE(readWindow(display(), first->id)) << "the stream on the monitor that went is still shown";
    ASSERT_TRUE(spentStream(*stream, kPrimary.bottom));
    EXPECT_GE(deepest_, kPrimary.bottom - 12) << "the new stream did not fall to the primary's floor";
    EXPECT_EQ(fileText(program().settingsFile()), saved) << "the change of the monitors was saved";
}

// The default single screen with a bar along its top, as GNOME has it, and a task bar along its bottom: the work
// area is 0,32 1920 x 1008, so its bottom (1040), its height (1008) and the screen's bottom (1080) all differ.
using TopPanel = MonitorsTest;

TEST_P(TopPanel, DropletsFallToTheWorkAreasBottomNotItsHeightNorTheScreensBottom)
{
    constexpr int kTopPanel = 32;
    constexpr int kBottomPanel = 40;
    const EdgePanel top(display(), kPrimary, EdgePanel::Edge::Top, kTopPanel, 0x303030);
    const EdgePanel bottom(display(), kPrimary, EdgePanel::Edge::Bottom, kBottomPanel, 0x303030);
    ASSERT_TRUE(top.waitReserved(5s)) << "openbox did not reserve the top panel's height";
    ASSERT_TRUE(bottom.waitReserved(5s)) << "openbox did not reserve the bottom panel's height";
    const int floor = kPrimary.bottom - kBottomPanel;
    program().writeSettings(settingsText({"[Option]", "NYOU=3"}));
    start({"10"});
    ASSERT_TRUE(waitForFigure());
    const auto overlay = waitForOverlayOn(kPrimary, startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";
    // Below the work area's height the droplets still fall, down to its bottom, where they are cut off; none
    // goes on over the bottom panel or to the screen's bottom.
    const auto last = spentStream(*overlay, floor);
    ASSERT_TRUE(last);
    EXPECT_GE(deepest_, floor - 4) << "the droplets stopped short of the work area's bottom";
    for (const auto& r : *last)
        EXPECT_LE(r.bottom, floor) << describe(r) << " lies over the bottom panel";
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(TwoMonitors);
// NOTE: Linux only: Wine reads the Xinerama heads once, as it starts, and never hears of a change.
INSTANTIATE_TEST_SUITE_P(Programs, MonitorsChange, ::testing::Values(ProgramKind::Linux), programName);
WIBLET_E2E_FOR_BOTH_PROGRAMS(TopPanel);

}  // namespace wiblet::e2e
