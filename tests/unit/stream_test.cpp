// The droplets and the overlay on the simulated desktop, exact to the frame.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "case_names.h"
#include "forms/region.h"
#include "sim_fixture.h"

namespace wiblet::test {
namespace {

// The figure at 200 px left and top, and an amount index that is none of the menu's, so that the
// command line's count is the one in force. The spout line is 232 px (3480 twips) down; with the default
// metrics the floor (the work area's bottom, 1040 px) lies 808 px below it.
constexpr const char* kFigureAt200 = "[LOCATION]\r\nX=3000\r\nY=3000\r\n[Option]\r\nNYOU=3\r\n";
constexpr std::int32_t kSpoutTwips = 3480;

class StreamTest : public SimTest {
protected:
    // Start-up with the figure at 200, 200 and the given command line.
    void startAt200(const char* command = "")
    {
        writeIni(kFigureAt200);
        config.commandLine = command;
        ASSERT_TRUE(startUp());
    }
    const sim::Window& overlay() { return desktop->window(system->overlay.ensureWindow()); }
    std::int32_t alive() const { return system->counts.falling(); }
    // A droplet of its own, 15 twips square, at a point of the test's choosing, falling straight
    // down at ySpeed.
    Droplet placedDroplet(double left, double top, double ySpeed, float size = 15, double xSpeed = 0)
    {
        Droplet d;
        d.setSize(size, size);
        d.placeAt(system->engine, left, top);
        d.launch(system->engine, xSpeed, ySpeed);
        return d;
    }
    // A droplet of its own, started like the stream's droplets.
    Droplet droplet(float size, double launch)
    {
        const double top = system->figure.top();
        return placedDroplet(top, top, launch, size, -20);
    }
    // One frame of a droplet of its own, between the figure and the floor as the stream's are.
    std::optional<forms::Rect> step(Droplet& d)
    {
        if (!around_) {
            around_.emplace(system->engine, system->figure, system->counts);
        }
        return d.step(*around_);
    }

private:
    std::optional<DropletSurroundings> around_;
};

// --- droplet ----------------------------------------------------------------------------------------

TEST_F(StreamTest, DropletsEmergeLaterTheHarderTheyAreLaunched)
{
    startAt200();
    const std::map<int, int> emergesOnCall = {{1, 33}, {2, 34}, {10, 49}, {40, 127}, {80, 243}, {150, 452}};
    for (const auto& [i, expected] : emergesOnCall) {
        auto d = droplet(15, -1.5 * i);
        int call = 0;
        std::optional<forms::Rect> square;
        while (!square && call < 1000) {
            square = step(d);
            ++call;
        }
        EXPECT_EQ(call, expected) << "i = " << i;
        EXPECT_EQ(d.top(), kSpoutTwips) << "i = " << i;
        EXPECT_EQ(d.left(), 3000) << "i = " << i;  // at the figure's left edge
    }
}

TEST_F(StreamTest, ShownDropletFollowsItsParabolaAndFinishesBelowTheFloor)
{
    startAt200();
    const std::int32_t aliveBefore = alive();
    auto d = droplet(15, -1.5);
    while (!d.isEmerged()) {
        step(d);
    }
    int k = 0;
    while (!d.isFinished()) {
        const auto square = step(d);
        ++k;
        ASSERT_TRUE(square.has_value()) << "k = " << k;  // also on the call that finishes it
        EXPECT_EQ(d.top() - kSpoutTwips, k * (k - 11) / 2) << "k = " << k;
        ASSERT_LT(k, 1000);
    }
    EXPECT_EQ(k, 162);
    EXPECT_EQ(alive(), aliveBefore - 1);
    EXPECT_EQ(d.left(), 3000 - 20 * 162);

    const int pumps = desktop->pumps();
    EXPECT_FALSE(step(d).has_value());
    EXPECT_FALSE(step(d).has_value());
    EXPECT_EQ(desktop->pumps(), pumps);  // a finished droplet pumps nothing
    EXPECT_EQ(alive(), aliveBefore - 1);
}

TEST_F(StreamTest, SquareIsOneOrTwoPixels)
{
    startAt200();
    for (const auto& [size, pixels] : std::map<float, int>{{15.0F, 1}, {30.0F, 2}}) {
        auto d = droplet(size, -1.5);
        std::optional<forms::Rect> square;
        while (!square) {
            square = step(d);
        }
        EXPECT_EQ(*square, (forms::Rect{200, 232, 200 + pixels, 232 + pixels})) << "size " << size;
    }
}

TEST_F(StreamTest, SpoutAndFloorTestsAreStrict)
{
    // Floor 2 px (30 twips) below the spout line: a shown droplet is 30 twips down after 15
    // calls, exactly on the floor, and only the 16th takes it below.
    config.metrics.monitors.front().workArea.bottom = 234;
    startAt200();
    Droplet d = placedDroplet(0, kSpoutTwips - 1, 0);
    EXPECT_FALSE(step(d).has_value());  // exactly on the spout line
    EXPECT_EQ(d.top(), kSpoutTwips);
    EXPECT_TRUE(step(d).has_value());  // below it: emerges at the spout
    for (int k = 1; k <= 15; ++k) {
        step(d);
    }
    EXPECT_EQ(d.top(), kSpoutTwips + 30);
    EXPECT_FALSE(d.isFinished());
    step(d);
    EXPECT_TRUE(d.isFinished());
}

struct SpoutMove {
    const char* name;
    bool byTheUser;  // else the program moves the figure itself
};

void PrintTo(const SpoutMove& c, std::ostream* os)
{
    *os << c.name;
}

class StreamSpoutMoveTest : public StreamTest, public ::testing::WithParamInterface<SpoutMove> {};

TEST_P(StreamSpoutMoveTest, DropletEmergesWhereTheFigureIsAtItsStep)
{
    // A droplet one step from the spout line; between its steps the figure moves 1 px up and 10 px
    // left. The step after the move sees the new spout, whether the program or the user moved it.
    startAt200();
    Droplet d = placedDroplet(0, kSpoutTwips - 1, 0);
    ASSERT_FALSE(step(d).has_value());  // exactly on the spout line
    if (GetParam().byTheUser) {
        desktop->userMove(system->figure.ensureWindow(), 190, 199);
        system->engine.pumpMessages();  // the window system tells of the move
    } else {
        system->figure.setTop(3000 - 15);
        system->figure.setLeft(3000 - 150);
    }
    EXPECT_EQ(step(d), (forms::Rect{190, 231, 191, 232}));
    EXPECT_EQ(d.top(), kSpoutTwips - 15);
    EXPECT_EQ(d.left(), 3000 - 150);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamSpoutMoveTest,
                         ::testing::Values(SpoutMove{"ByTheProgram", false}, SpoutMove{"ByTheUser", true}),
                         test_support::byCaseName);

// A window manager that puts the figure elsewhere than it asked (or refuses its place): the program goes by
// where the figure stands, for its stream and for what a click saves.
TEST_F(StreamTest, FigureTheWindowManagerPutElsewhereStreamsAndIsSavedWhereItStands)
{
    startAt200("10");
    desktop->userMove(figureId(), 640, 360);
    framesUntil([&] { return !overlay().outlines.empty(); });
    ASSERT_FALSE(overlay().outlines.empty());
    const forms::Rect first = overlay().outlines.front().bounds();
    EXPECT_EQ(first.left, 640) << "the first droplet comes out at " << first.left << "," << first.top;
    EXPECT_EQ(first.top, 360 + 32) << "the first droplet comes out at " << first.left << "," << first.top;

    desktop->press(figureId(), forms::kLeftButton);  // a click: the button is let go at once
    EXPECT_NE(readIni().find("X=9600\r\nY=5400\r\n"), std::string::npos) << readIni();
}

TEST_F(StreamTest, SpoutBelowTheFloorEmergesAndFinishesInOneFrame)
{
    // The floor 1 px above the spout line: a droplet that sinks past both in one call is shown
    // once, counted out once, and answers nothing after.
    config.metrics.monitors.front().workArea.bottom = 231;
    startAt200();
    const std::int32_t aliveBefore = alive();
    Droplet d = placedDroplet(0, 3465 - 10, 29);
    EXPECT_EQ(step(d), (forms::Rect{200, 232, 201, 233}));
    EXPECT_TRUE(d.isEmerged());
    EXPECT_TRUE(d.isFinished());
    EXPECT_EQ(alive(), aliveBefore - 1);
    for (int call = 0; call < 5; ++call) {
        EXPECT_FALSE(step(d).has_value());
    }
    EXPECT_EQ(alive(), aliveBefore - 1);
}

// --- overlay -----------------------------------------------------------------------------------------

TEST_F(StreamTest, OverlayCoversTheScreenAndStaysHiddenUntilItsFirstOutline)
{
    startAt200();
    const sim::Window& w = overlay();
    EXPECT_EQ(w.design.caption, "Wiblet");
    EXPECT_EQ(w.design.activation, forms::Activation::Never);
    EXPECT_EQ(w.rect, (forms::Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(w.background, (forms::Rgb{230, 230, 230}));
    EXPECT_TRUE(figure().visible);  // the figure was up before the overlay was made
    for (int frame = 1; frame <= 32; ++frame) {
        frames(1);
        ASSERT_FALSE(w.visible) << "frame " << frame;
        ASSERT_TRUE(w.outlines.empty()) << "frame " << frame;
    }
    frames(1);
    EXPECT_TRUE(w.visible);
    ASSERT_EQ(w.outlines.size(), 1U);
    EXPECT_EQ(w.firstShownAt, 33 * 50);
    EXPECT_EQ(w.outlinesAtFirstShow, 1U);  // cut before it was ever seen
    EXPECT_GE(w.topMostRaises, 1);
    EXPECT_EQ(w.outlines[0].rects().size(), 1U);
}

TEST_F(StreamTest, EachFrameOutlineIsTheUnionOfTheShownSquares)
{
    startAt200("150");
    const sim::Window& w = overlay();
    for (int frame = 1; frame <= 600; ++frame) {
        std::vector<bool> finishedBefore;
        for (const auto& d : system->overlay.droplets()) {
            finishedBefore.push_back(d.isFinished());
        }
        const std::size_t outlinesBefore = w.outlines.size();
        frames(1);
        bool shown = false;
        std::vector<forms::Rect> squares;
        for (std::size_t i = 0; i < system->overlay.droplets().size(); ++i) {
            const Droplet& d = system->overlay.droplets()[i];
            if (d.isEmerged() && !finishedBefore[i]) {
                shown = true;
                const double x = d.left();
                const double y = d.top();
                const double size = d.width();
                // Cut off at the floor, the work area's bottom (1040 px).
                const forms::Rect square{forms::twipsToPixels(x, 15), forms::twipsToPixels(y, 15),
                                         forms::twipsToPixels(x + size, 15),
                                         std::min(1040, forms::twipsToPixels(y + size, 15))};
                if (square.top < 1040) {
                    squares.push_back(square);
                }
            }
        }
        if (!shown) {
            ASSERT_EQ(w.outlines.size(), outlinesBefore) << "frame " << frame;  // left as it was
        } else {
            ASSERT_EQ(w.outlines.size(), outlinesBefore + 1) << "frame " << frame;
            ASSERT_EQ(w.outlines.back(), forms::Region::unite(squares)) << "frame " << frame;
            ASSERT_TRUE(forms::isBanded(w.outlines.back().rects()));
        }
    }
}

struct CountCase {
    const char* name;
    const char* command;
    std::int32_t droplets;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamCountTest : public StreamTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(StreamCountTest, StreamHasTheConfiguredCount)
{
    writeIni("[Option]\r\nNYOU=3\r\n");
    config.commandLine = GetParam().command;
    ASSERT_TRUE(startUp());
    const auto count = static_cast<std::size_t>(GetParam().droplets);
    EXPECT_EQ(alive(), GetParam().droplets);
    EXPECT_EQ(system->overlay.droplets().size(), count);
    system->overlay.restartStream();
    EXPECT_EQ(alive(), GetParam().droplets);
    EXPECT_EQ(system->overlay.droplets().size(), count);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamCountTest,
                         ::testing::Values(CountCase{"Unset", "", 80}, CountCase{"Zero", "0", 80},
                                           CountCase{"Negative", "-5", 80}, CountCase{"Ten", "10", 10},
                                           CountCase{"Much", "150", 150},
                                           CountCase{"AbsurdIsCapped", "2147483647", kMaxDroplets}),
                         test_support::byCaseName);

TEST_F(StreamTest, DropletsAreLaunchedLeftAtTwentyToTwentyFourTwipsAFrameAndUpHarderOneAfterAnother)
{
    startAt200("150");
    std::set<float> sideways;
    const auto& list = system->overlay.droplets();
    for (std::size_t i = 0; i < list.size(); ++i) {
        sideways.insert(list[i].xSpeed());
        EXPECT_FLOAT_EQ(list[i].ySpeed(), static_cast<float>(-1.5 * static_cast<double>(i + 1))) << "droplet " << i;
    }
    EXPECT_EQ(sideways, (std::set<float>{-24, -23, -22, -21, -20}));
}

TEST_F(StreamTest, DropletSizesRoundHalfToEven)
{
    // At 128 dots per inch a pixel is 11.25 twips: one pixel is 11 twips and two are 22 (22.5
    // rounded to even), never 23.
    config.metrics.twipsPerPixelX = 11.25F;
    ASSERT_TRUE(startUp());
    std::set<float> sizes;
    for (const auto& d : system->overlay.droplets()) {
        sizes.insert(d.width());
        EXPECT_EQ(d.height(), d.width());
    }
    EXPECT_EQ(sizes, (std::set<float>{11.0F, 22.0F}));
}

TEST_F(StreamTest, ShiverStartsOnTheFrameAfterFiveRemainAndEndsWhereItBegan)
{
    startAt200("10");
    // Frame by frame until the one in which falling drops from 6 or more to 5 or less.
    int guard = 0;
    while (alive() > 5) {
        EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());
        EXPECT_EQ(figureRect().top, 200);
        frames(1);
        ASSERT_LT(++guard, 2000);
    }
    EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());  // not on the frame it dropped in
    frames(1);
    EXPECT_TRUE(system->overlay.shiverTimer().isEnabled());  // on the next one
    EXPECT_EQ(figureRect().top, 200);

    std::vector<int> tops;
    for (int tick = 0; tick < 5; ++tick) {
        frames(1);
        tops.push_back(figureRect().top);
    }
    // 3000 - 20 twips is 199 px; 199 px + 20 twips is 200 px again.
    EXPECT_EQ(tops, (std::vector<int>{199, 200, 199, 200, 200}));
    EXPECT_FALSE(system->overlay.shiverTimer().isEnabled() && system->overlay.shiverStep() > 4);

    // It shivers again while droplets remain, and stands where it began once the stream is spent.
    int movesAfterFirst = 0;
    guard = 0;
    while (alive() > 0) {
        frames(1);
        movesAfterFirst += figureRect().top != 200 ? 1 : 0;
        ASSERT_LT(++guard, 2000);
    }
    EXPECT_GT(movesAfterFirst, 0);
    frames(10);
    EXPECT_EQ(figureRect().top, 200);
    EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());
}

TEST_F(StreamTest, NoShiverWhileSixRemain)
{
    startAt200("6");
    framesUntil([&] { return alive() != 6; });
    // The frame that took the count below 6 ran with 6 alive: still no shiver.
    EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());
    EXPECT_EQ(figureRect().top, 200);
}

TEST_F(StreamTest, SpentStreamKeepsItsLastOutlineAndIdles)
{
    startAt200("10");
    framesUntil([&] { return alive() <= 0; });
    const sim::Window& w = overlay();
    const std::size_t outlines = w.outlines.size();
    const forms::Region last = w.outlines.back();
    // The last droplet passed the floor (1040 px) and is cut off there: nothing of it is left.
    EXPECT_TRUE(last.rects().empty()) << "the last outline reaches down to " << last.bounds().bottom;
    frames(20);  // let a running shiver finish
    const int pumps = desktop->pumps();
    frames(100);
    EXPECT_EQ(w.outlines.size(), outlines);
    EXPECT_EQ(w.outlines.back(), last);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(desktop->pumps(), pumps);  // frames do nothing
    EXPECT_TRUE(system->overlay.frameTimer().isEnabled());
    EXPECT_EQ(figureRect().top, 200);
}

// Nothing of a stream lies below the floor of its monitor, where a panel may stand; the squares that
// reach it are cut off there.
struct FloorCase {
    const char* name;
    std::vector<forms::Monitor> monitors;
    const char* settings;
    forms::Rect cover;   // the stream's monitor
    std::int32_t floor;  // its work area's bottom, screen pixels
};

void PrintTo(const FloorCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamFloorTest : public StreamTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(StreamFloorTest, NothingOfTheStreamLiesBelowTheWorkArea)
{
    const FloorCase& c = GetParam();
    config.metrics.monitors = c.monitors;
    writeIni(c.settings);
    config.commandLine = "40";
    ASSERT_TRUE(startUp());
    framesUntil([&] { return alive() <= 0; });
    const sim::Window& w = overlay();
    ASSERT_EQ(w.rect, c.cover);
    ASSERT_FALSE(w.outlines.empty());
    const std::int32_t floor = c.floor - c.cover.top;  // in the overlay's pixels
    std::int32_t lowest = 0;
    for (std::size_t i = 0; i < w.outlines.size(); ++i) {
        for (const forms::Rect& r : w.outlines[i].rects()) {
            ASSERT_LE(r.bottom, floor) << "outline " << i << ": " << r.left << "," << r.top << " - " << r.right << ","
                                       << r.bottom;
            lowest = std::max(lowest, r.bottom);
        }
    }
    // The stream still falls all the way: its last steps, under 12 pixels each there, end at the floor.
    EXPECT_GT(lowest, floor - 12);
}

INSTANTIATE_TEST_SUITE_P(
    Floors, StreamFloorTest,
    ::testing::Values(
        FloorCase{"TaskbarAtTheBottom", {sim::kPlainMonitor}, kFigureAt200, {0, 0, 1920, 1080}, 1040},
        FloorCase{"NoPanel", {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}, kFigureAt200, {0, 0, 1920, 1080}, 1080},
        FloorCase{"TallPanelOnTheSecondMonitor",
                  {sim::kPlainMonitor, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 900}}},
                  "[LOCATION]\r\nX=36000\r\nY=3000\r\n[Option]\r\nNYOU=3\r\n",
                  {1920, 0, 3200, 1024},
                  900}),
    test_support::byCaseName);

TEST_F(StreamTest, AboutBoxHoldsTheStreamAndLetsARunningShiverComplete)
{
    startAt200("10");
    framesUntil([&] { return system->overlay.shiverTimer().isEnabled(); });
    frames(1);  // one move made: the figure is up
    ASSERT_EQ(figureRect().top, 199);
    const sim::Window& w = overlay();
    const std::size_t outlines = w.outlines.size();
    const std::int32_t aliveBefore = alive();
    bool checked = false;
    desktop->answerDialog = [&](const forms::DialogSpec& dialog) {
        EXPECT_EQ(dialog.caption, "バージョン情報");
        EXPECT_TRUE(system->about.isVisible());
        frames(40);
        EXPECT_EQ(w.outlines.size(), outlines);  // the stream stands still
        EXPECT_EQ(alive(), aliveBefore);
        EXPECT_EQ(figureRect().top, 200);  // the shiver completed
        EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());
        checked = true;
    };
    system->about.showModal();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(system->about.isVisible());
    frames(1);
    EXPECT_GT(w.outlines.size(), outlines);  // and moves on once the box is closed
}

TEST_F(StreamTest, RestartStopsARunningShiverWhereItIs)
{
    startAt200("10");
    framesUntil([&] { return system->overlay.shiverTimer().isEnabled(); });
    frames(1);
    ASSERT_EQ(figureRect().top, 199);
    const forms::WindowId old = system->overlay.ensureWindow();
    system->counts.setAmount(150);
    system->overlay.restartStream();
    EXPECT_TRUE(desktop->window(old).destroyed);
    EXPECT_FALSE(system->overlay.shiverTimer().isEnabled());
    EXPECT_EQ(alive(), 150);
    frames(10);
    EXPECT_EQ(figureRect().top, 199);  // the step already made is not undone
    EXPECT_FALSE(overlay().visible);
}

TEST_F(StreamTest, RestartedOverlayIsCutBeforeItShowsAlsoToTheOutlineTheOldOneHadLast)
{
    // The same seed and the same place make the same stream again: the new window's first outline is
    // the one the old window was given last, and the new window has none yet.
    startAt200("10");
    system->engine.seed(7);
    system->overlay.restartStream();
    frames(33);
    ASSERT_EQ(overlay().outlines.size(), 1U);
    const forms::Region last = overlay().outlines.back();
    system->engine.seed(7);
    system->overlay.restartStream();
    frames(33);
    const sim::Window& w = overlay();
    ASSERT_TRUE(w.visible);
    EXPECT_EQ(w.outlinesAtFirstShow, 1U);  // never a full-screen grey window
    ASSERT_EQ(w.outlines.size(), 1U);
    EXPECT_EQ(w.outlines[0], last);
}

TEST_F(StreamTest, NextFrameComesItsIntervalAfterTheLastOneEnds)
{
    // Every pump takes 1 ms: a frame of ten droplets, two pumps each, takes 20 ms, and the frame timer
    // is off while it runs, so frames (and the outlines they set) come 70 ms apart.
    startAt200("10");
    desktop->chargePerPump(1);
    framesUntil([&] { return overlay().outlines.size() >= 6; });
    const std::vector<std::int64_t>& at = overlay().outlinedAt;
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(at[i] - at[i - 1], 50 + 20) << "outline " << i;
    }
}

TEST_F(StreamTest, RestartInsideAFramePumpIsSafeAndStartsTheNewStreamAfresh)
{
    startAt200("150");
    frames(60);
    ASSERT_TRUE(overlay().visible);
    const forms::WindowId old = system->overlay.ensureWindow();
    // Runs inside the next frame, at the first droplet's message pump.
    const int pumps = desktop->pumps();
    desktop->postToNextPump([&] {
        system->figure.moveTo(4500, 3000);
        system->overlay.restartStream();
    });
    frames(1);
    // The droplet that pumped finishes its call (two pumps); the interrupted frame goes no further.
    EXPECT_EQ(desktop->pumps(), pumps + 2);
    EXPECT_TRUE(desktop->window(old).destroyed);
    const forms::WindowId fresh = system->overlay.ensureWindow();
    ASSERT_NE(fresh, old);
    EXPECT_EQ(alive(), 150);
    for (int frame = 1; frame <= 32; ++frame) {
        frames(1);
        ASSERT_FALSE(overlay().visible) << "frame " << frame;
    }
    frames(1);
    ASSERT_TRUE(overlay().visible);
    // The new droplets come out of the figure's new place.
    EXPECT_EQ(overlay().outlines.at(0).rects().at(0).left, 300);
    EXPECT_EQ(overlay().outlines.at(0).rects().at(0).top, 232);
}

}  // namespace
}  // namespace wiblet::test
