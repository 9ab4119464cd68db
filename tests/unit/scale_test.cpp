// High-density screens: the grid pixels of the system and the device pixels of the screen, the
// helper that turns one into the other, and the same program on the simulated desktop at scales
// 1, 2 and 3.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "case_names.h"
#include "forms/device_scale.h"
#include "forms/region.h"
#include "sim_fixture.h"

namespace wiblet::test {
namespace {

using forms::DeviceScale;
using forms::Rect;

// --- the helper -----------------------------------------------------------------------------------

TEST(DeviceScaleTest, PlatformFactorsRoundToTheNearestWholeNumberHalvesUpAtLeastOne)
{
    const struct {
        double factor;
        int scale;
    } cases[] = {
        {1.0, 1},
        {1.25, 1},
        {1.49, 1},
        {1.5, 2},
        {1.75, 2},
        {2.0, 2},
        {2.5, 3},
        {3.0, 3},
        {0.5, 1},
        {0.0, 1},
        {-2.0, 1},
        {std::nan(""), 1},
        {std::numeric_limits<double>::infinity(), 1},
        {1e300, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceScale::ofFactor(c.factor).factor(), c.scale) << "factor " << c.factor;
    }
    const struct {
        int dpi;
        int scale;
    } dpis[] = {{96, 1}, {120, 1}, {144, 2}, {168, 2}, {192, 2}, {240, 3}, {288, 3}, {0, 1}, {-96, 1}};
    for (const auto& c : dpis) {
        EXPECT_EQ(DeviceScale::ofDpi(c.dpi).factor(), c.scale) << c.dpi << " dpi";
    }
    EXPECT_EQ(DeviceScale(0).factor(), 1);
}

TEST(DeviceScaleTest, ScaleIsHeldToOneAtWhichTheFigureTakesAtMostAQuarterOfTheMonitor)
{
    const struct {
        int scale;
        std::int32_t monitorHeight;  // device pixels
        int fitting;
    } cases[] = {
        {1, 1080, 1},         {2, 1080, 2},       {5, 1080, 5}, {6, 1080, 5}, {100, 1080, 5}, {10417, 1080, 1 * 5},
        {2, 2160, 2},         {100, 2160, 11},    {64, 800, 4}, {3, 195, 1},  {3, 0, 1},      {3, -1080, 1},
        {64, 2147483647, 64}, {1, 2147483647, 1},
    };
    for (const auto& c : cases) {
        const DeviceScale fitted = DeviceScale(c.scale).fittingMonitorHeight(c.monitorHeight);
        EXPECT_EQ(fitted.factor(), c.fitting) << "scale " << c.scale << " on a monitor " << c.monitorHeight << " high";
        if (c.monitorHeight >= 4 * forms::kTallestWindow) {
            EXPECT_LE(4 * forms::kTallestWindow * fitted.factor(), c.monitorHeight);
        }
    }
}

TEST(DeviceScaleTest, EdgesComeBackToTheNearestGridLineHalvesToEvenPointsToThePixelHoldingThem)
{
    const struct {
        int scale;
        int device;
        int edge;
        int point;
    } cases[] = {
        {1, 101, 101, 101}, {1, -7, -7, -7},     {2, 100, 50, 50},    {2, 101, 50, 50},    {2, 103, 52, 51},
        {2, 102, 51, 51},   {2, -101, -50, -51}, {2, -103, -52, -52}, {2, -1, 0, -1},      {3, 100, 33, 33},
        {3, 101, 34, 33},   {3, 102, 34, 34},    {3, -100, -33, -34}, {3, -101, -34, -34}, {3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DeviceScale s(c.scale);
        EXPECT_EQ(s.edgeToGrid(c.device), c.edge) << "edge " << c.device << " at scale " << c.scale;
        EXPECT_EQ(s.pointToGrid(c.device), c.point) << "point " << c.device << " at scale " << c.scale;
    }
}

TEST(DeviceScaleTest, GridToDeviceAndBackGivesTheGridAgainAndHoldsToTheRange)
{
    for (const int scale : {1, 2, 3, 4}) {
        const DeviceScale s(scale);
        for (const int grid : {-1000, -1, 0, 1, 17, 1919}) {
            EXPECT_EQ(s.toDevice(grid), grid * scale);
            EXPECT_EQ(s.edgeToGrid(s.toDevice(grid)), grid);
            EXPECT_EQ(s.pointToGrid(s.toDevice(grid) + scale - 1), grid);
        }
    }
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(DeviceScale(3).toDevice(most / 2), most);
    EXPECT_EQ(DeviceScale(3).toDevice(least / 2), least);
    EXPECT_EQ(DeviceScale(2).edgeToGrid(most), most / 2 + 1);
    EXPECT_EQ(DeviceScale(2).edgeToGrid(least), least / 2);
}

TEST(DeviceScaleTest, OutlinesScaleRectangleForRectangleAndStayBanded)
{
    const forms::Region grid = forms::Region::unite(std::vector<Rect>{{8, 2, 11, 3}, {7, 3, 13, 4}, {20, 3, 21, 4}});
    for (const int scale : {1, 2, 3}) {
        const forms::Region device = DeviceScale(scale).toDevice(grid);
        ASSERT_EQ(device.rects().size(), grid.rects().size());
        for (std::size_t i = 0; i < grid.rects().size(); ++i) {
            const Rect& g = grid.rects()[i];
            EXPECT_EQ(device.rects()[i], (Rect{g.left * scale, g.top * scale, g.right * scale, g.bottom * scale}));
        }
        EXPECT_EQ(device.area(), grid.area() * scale * scale);
        EXPECT_TRUE(forms::isBanded(device.rects()));
    }
    // Bands that the range's end flattens into one are united, not handed on overlapping.
    constexpr std::int32_t far = std::numeric_limits<std::int32_t>::max() / 2;
    const forms::Region edge = forms::Region::unite(std::vector<Rect>{{0, far - 2, 1, far - 1}, {0, far, 2, far + 1}});
    EXPECT_TRUE(forms::isBanded(DeviceScale(4).toDevice(edge).rects()));
}

// --- the program at several scales ------------------------------------------------------------------

// What the system does in a session, in its own grid pixels and texts: what must not change with the
// screen's scale.
struct Transcript {
    std::vector<std::vector<Rect>> outlines;  // of every window, in the order they were made and set
    std::vector<Rect> figurePlaces;           // after every frame
    std::string settings;
    friend bool operator==(const Transcript&, const Transcript&) = default;
};

class ScaleTest : public SimTest {
protected:
    // The plain desktop (1920 x 1080 grid pixels, a 40-pixel taskbar) at the scale.
    void makeAt(int scale)
    {
        config.deviceScale = scale;
        config.metrics.monitors = {{DeviceScale(scale).toDevice(sim::kPlainMonitor.bounds),
                                    DeviceScale(scale).toDevice(sim::kPlainMonitor.workArea)}};
        make();
    }
    void framesRecorded(int n, Transcript& t)
    {
        for (int i = 0; i < n; ++i) {
            desktop->advance(50);
            t.figurePlaces.push_back(desktop->windowRect(figureId()));
        }
    }
    bool choose(const std::string& caption)
    {
        desktop->answerPopup = [caption](const std::vector<forms::MenuEntry>& menu) {
            return commandOf(menu, caption);
        };
        const bool running = runs([&] { desktop->press(figureId(), forms::kRightButton); });
        desktop->answerPopup = nullptr;
        return running;
    }
    // A session: start-up at a saved place, a whole short stream with its shivers, a drag (to a place
    // in grid pixels), an amount chosen, the stick mode on a foreign window that then moves.
    Transcript session(int scale)
    {
        config.commandLine = "10";
        makeAt(scale);
        const DeviceScale s(scale);
        writeIni("[LOCATION]\r\nX=15000\r\nY=6000\r\n[Option]\r\nNYOU=3\r\n");
        Transcript t;
        EXPECT_TRUE(startUp());
        framesRecorded(400, t);
        desktop->answerDrag = [&](forms::WindowId window) {
            desktop->userMove(window, s.toDevice(700), s.toDevice(300));
        };
        desktop->press(figureId(), forms::kLeftButton);
        desktop->answerDrag = nullptr;
        framesRecorded(60, t);
        EXPECT_TRUE(choose("多"));
        EXPECT_TRUE(choose("アクティブウィンドウに張り付く"));
        const forms::NativeWindow editor = desktop->addNativeWindow("Editor", s.toDevice(Rect{300, 400, 900, 800}));
        desktop->setForeground(editor);
        framesRecorded(30, t);
        desktop->setNativeRect(editor, s.toDevice(Rect{420, 380, 1020, 780}));
        framesRecorded(30, t);
        for (forms::WindowId id = 1; id <= desktop->windowCount(); ++id) {
            std::vector<Rect> all;
            for (const forms::Region& outline : desktop->window(id).outlines) {
                all.insert(all.end(), outline.rects().begin(), outline.rects().end());
            }
            t.outlines.push_back(all);
        }
        t.settings = readIni();
        return t;
    }
};

TEST_F(ScaleTest, FramesPlacesAndSettingsAreTheSameAtEveryScaleAndTheDeviceGetsThemTimesTheScale)
{
    const Transcript atOne = session(1);
    ASSERT_GE(atOne.outlines.size(), 3U) << "the session made no second stream";
    ASSERT_NE(atOne.settings.find("X=10500"), std::string::npos) << atOne.settings;
    for (const int scale : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        system.reset();
        desktop.reset();
        std::filesystem::remove(iniPath());
        const Transcript scaled = session(scale);
        EXPECT_EQ(scaled.settings, atOne.settings);
        EXPECT_EQ(scaled.figurePlaces, atOne.figurePlaces);
        EXPECT_TRUE(scaled.outlines == atOne.outlines) << "the system's outlines differ from those at scale 1";

        // What the platform got: every place and every outline times the scale.
        const DeviceScale s(scale);
        for (forms::WindowId id = 1; id <= desktop->windowCount(); ++id) {
            const sim::Window& w = desktop->window(id);
            ASSERT_EQ(w.deviceOutlines.size(), w.outlines.size());
            for (std::size_t i = 0; i < w.outlines.size(); ++i) {
                const auto& grid = w.outlines[i].rects();
                const auto& device = w.deviceOutlines[i].rects();
                ASSERT_EQ(device.size(), grid.size());
                for (std::size_t k = 0; k < grid.size(); ++k) {
                    ASSERT_EQ(device[k], s.toDevice(grid[k])) << "window " << id << ", outline " << i;
                }
            }
            if (!w.destroyed) {
                EXPECT_EQ(w.rect, s.toDevice(desktop->windowRect(id))) << "window " << id;
            }
        }
        EXPECT_EQ(figureRect().right - figureRect().left, 18 * scale);
        EXPECT_EQ(figureRect().bottom - figureRect().top, 49 * scale);
    }
}

struct OddPlaceCase {
    const char* name;
    int scale;
    int deviceLeft;  // where the platform has a window, in device pixels
    int deviceTop;
    const char* x;  // what that is to the system, in twips
    const char* y;
};

void PrintTo(const OddPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class OddPlaceTest : public ScaleTest, public ::testing::WithParamInterface<OddPlaceCase> {};

// A place between two grid pixels is the nearer one (halves to even); a dragged figure is left there.
TEST_P(OddPlaceTest, ADragLeavesTheFigureOnTheNearestGridPixelAndSavesItsTwips)
{
    const OddPlaceCase& c = GetParam();
    makeAt(c.scale);
    ASSERT_TRUE(startUp());
    desktop->answerDrag = [&](forms::WindowId window) { desktop->userMove(window, c.deviceLeft, c.deviceTop); };
    desktop->press(figureId(), forms::kLeftButton);
    EXPECT_EQ(readIni(), std::string("[LOCATION]\r\nX=") + c.x + "\r\nY=" + c.y + "\r\n");
    const Rect grid = desktop->windowRect(figureId());
    EXPECT_EQ(figureRect().left, grid.left * c.scale);
    EXPECT_EQ(figureRect().top, grid.top * c.scale);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddPlaceTest,
                         ::testing::Values(OddPlaceCase{"Scale1", 1, 701, 301, "10515", "4515"},
                                           OddPlaceCase{"Scale2HalvesToEven", 2, 701, 303, "5250", "2280"},
                                           OddPlaceCase{"Scale2Negative", 2, -101, -3, "-750", "-30"},
                                           OddPlaceCase{"Scale3", 3, 701, 301, "3510", "1500"}),
                         test_support::byCaseName);

TEST_F(ScaleTest, StickModeStandsOnAForeignWindowThatIsOffTheGrid)
{
    makeAt(2);
    writeIni("[WATCH]\r\nFIX=TRUE\r\n");
    ASSERT_TRUE(startUp());
    // Its left edge half-way between grid pixels 150 and 151, its top at 200.5 too.
    desktop->setForeground(desktop->addNativeWindow("Editor", Rect{301, 401, 1201, 1001}));
    frames(11);
    EXPECT_EQ(desktop->windowRect(figureId()), (Rect{150, 200 - 49 + 2, 168, 202}));
    EXPECT_EQ(figureRect(), (Rect{300, 306, 336, 404}));
}

TEST_F(ScaleTest, MonitorsAndWorkAreasComeToTheGridAndTheFigureIsCentredAsOnAPlainScreen)
{
    // 3840 x 2160 device pixels at scale 2 with a panel of 81 device pixels: the work area's bottom,
    // 2079, lies half-way between grid rows 1039 and 1040 and comes to 1040.
    makeAt(2);
    desktop->setMonitors({{{0, 0, 3840, 2160}, {0, 0, 3840, 2079}}});
    ASSERT_TRUE(startUp());
    const std::vector<forms::Monitor>& monitors = system->engine.monitors();
    ASSERT_EQ(monitors.size(), 1U);
    EXPECT_EQ(monitors[0], (forms::Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}));
    EXPECT_EQ(desktop->windowRect(figureId()), (Rect{951, 515, 969, 564}));
    EXPECT_EQ(figureRect(), (Rect{1902, 1030, 1938, 1128}));
}

}  // namespace
}  // namespace wiblet::test
