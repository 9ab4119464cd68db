// End-to-end: the stream on the real programs. When the overlay shows, what its outline holds while the
// droplets fall, what stays once the stream is spent, and that clicks pass through it.
//
// These tests wait for seconds of real time. Bounds on time are generous (a loaded machine or Wine may run
// the 50 ms frames late); what they check is what the X server holds, never how fast it got there.
#include "harness/edge_panel.h"
#include "program_fixture.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace wiblet::e2e {
namespace {

constexpr int kSpoutBelowTop = 32;  // pixels from the figure's top edge to the spout line
constexpr int kPanelHeight = 40;
constexpr int kFloorAbovePanel = XServer::kScreenHeight - kPanelHeight;  // the work area ends at the panel

// An amount index that is none of the menu's, so that the command-line count is the one in force.
const std::vector<std::string> kCountFromCommandLine = {"[Option]", "NYOU=3"};

int lowestBottom(const std::vector<Rect>& rects)
{
    int bottom = INT_MIN;
    for (const auto& r : rects)
        bottom = std::max(bottom, r.bottom);
    return bottom;
}

using Stream = ProgramTest;

TEST_P(Stream, OverlayShowsLateWithFallingDropletsLeftOfTheSpout)
{
    constexpr int kDroplets = 150;
    program().writeSettings(settingsText(kCountFromCommandLine));
    start({std::to_string(kDroplets)});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto figureSeen = Clock::now();

    // The first droplet leaves the spout on the 33rd frame of 50 ms: nothing of the overlay before that.
    const auto early = waitForOverlay(1200ms - (Clock::now() - figureSeen));
    ASSERT_FALSE(early) << "the overlay showed within 1.2 s of the figure: " << describe(*early);

    const auto overlay = waitForOverlay(4s - (Clock::now() - figureSeen));
    ASSERT_TRUE(overlay) << "no overlay within 4 s of the figure";
    if (kind() == ProgramKind::Linux) {
        EXPECT_EQ(overlay->bounds(), (Rect{0, 0, XServer::kScreenWidth, XServer::kScreenHeight}));
    } else {
        // Only as large as the stream, on the screen.
        EXPECT_GE(overlay->left, 0) << describe(*overlay);
        EXPECT_GE(overlay->top, 0) << describe(*overlay);
        EXPECT_LE(overlay->bounds().right, XServer::kScreenWidth) << describe(*overlay);
        EXPECT_LE(overlay->bounds().bottom, XServer::kScreenHeight) << describe(*overlay);
    }

    const int spout = figure->top + kSpoutBelowTop;
    int firstLowest = INT_MIN;
    int lastLowest = INT_MIN;
    std::string firstShape;
    std::string lastShape;
    const auto sampleUntil = Clock::now() + 2s;
    while (Clock::now() < sampleUntil) {
        const auto shape = overlayOutline(*overlay);
        ASSERT_TRUE(shape) << "the overlay vanished";
        SCOPED_TRACE(describe(*shape));
        ASSERT_FALSE(shape->empty()) << "the overlay shows, but its outline is empty";
        const long area = totalArea(*shape);
        EXPECT_LE(area, 4L * kDroplets) << "more than 2 x 2 pixels per droplet";
        EXPECT_LT(area, static_cast<long>(XServer::kScreenWidth) * XServer::kScreenHeight);
        for (const auto& r : *shape) {
            EXPECT_LE(r.left, figure->left) << describe(r) << " lies right of the figure's left edge";
            EXPECT_GE(r.top, spout - 2) << describe(r) << " lies above the spout line";
        }
        lastLowest = lowestBottom(*shape);
        lastShape = describe(*shape);
        if (firstLowest == INT_MIN) {
            firstLowest = lastLowest;
            firstShape = lastShape;
        }
        if (HasFailure())
            break;
        sleepFor(100ms);
    }
    EXPECT_GT(lastLowest, firstLowest + 5)
        << "the droplets do not fall in 2 s: the outline went from " << firstShape << "\nto " << lastShape;
    EXPECT_EQ(figures().size(), 1u);
}

TEST_P(Stream, SpentStreamKeepsItsLastSquaresVisibleAtTheFloorAndTheFigureWhereItWas)
{
    // A task bar along the bottom: the floor lies on the screen, at the panel's top.
    constexpr unsigned long kPanelColour = 0x303030;
    const EdgePanel panel(display(), Rect{0, 0, XServer::kScreenWidth, XServer::kScreenHeight}, EdgePanel::Edge::Bottom,
                          kPanelHeight, kPanelColour);
    ASSERT_TRUE(panel.waitReserved(5s)) << "openbox did not reserve the panel's height";
    program().writeSettings(settingsText(kCountFromCommandLine));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);

    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";

    // The stream is spent when its outline stops changing after the droplets have come down to the floor.
    std::vector<Rect> last;
    auto lastChange = Clock::now();
    int deepest = INT_MIN;
    int highestFigure = figure->top;
    int lowestFigure = figure->top;
    bool sideways = false;
    const bool spent = pollUntil(
        60s,
        [&] {
            const auto shape = overlayOutline(*overlay);
            if (!shape)
                return true;
            if (*shape != last) {
                last = *shape;
                lastChange = Clock::now();
            }
            deepest = std::max(deepest, lowestBottom(last));
            for (const auto& f : figures()) {
                highestFigure = std::min(highestFigure, f.top);
                lowestFigure = std::max(lowestFigure, f.top);
                sideways = sideways || f.left != figure->left;
            }
            return deepest >= kFloorAbovePanel - 60 && Clock::now() - lastChange >= 1500ms;
        },
        40ms);
    ASSERT_TRUE(spent) << "the stream never came to rest at the floor; deepest square bottom " << deepest;
    ASSERT_TRUE(readWindow(display(), overlay->id)) << "the overlay is gone once the stream is spent";

    SCOPED_TRACE(describe(last));
    // The droplets came down to the floor and no further: nothing of them is left over the panel.
    EXPECT_LE(deepest, kFloorAbovePanel) << "a square reached over the panel";
    EXPECT_LT(totalArea(last), static_cast<long>(XServer::kScreenWidth) * XServer::kScreenHeight);
    // What the last frame kept stays on the screen, above the floor.
    const Rgb droplet{230, 230, 230};
    const ScreenImage screen(display(), Rect{0, 0, XServer::kScreenWidth, XServer::kScreenHeight});
    for (const auto& r : last) {
        EXPECT_LE(r.bottom, kFloorAbovePanel) << describe(r) << " lies over the panel";
        EXPECT_GE(r.left, 0) << describe(r) << " is off the screen";
        if (r.left < 0 || r.top < 0 || r.right > XServer::kScreenWidth || r.bottom > XServer::kScreenHeight)
            continue;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                EXPECT_EQ(screen.at(x, y), droplet)
                    << "the square " << describe(r) << " does not show at " << x << "," << y;
        }
    }

    // The shiver moves by 20 twips (one or two pixels) and ends where it began.
    EXPECT_GE(highestFigure, figure->top - 2);
    EXPECT_LE(lowestFigure, figure->top + 2);
    EXPECT_FALSE(sideways) << "the figure moved sideways";
    const auto now = figures();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.front().left, figure->left);
    EXPECT_EQ(now.front().top, figure->top);
}

TEST_P(Stream, ClickOnTheOverlaysEmptyAreaReachesTheWindowBeneath)
{
    program().writeSettings(settingsText(kCountFromCommandLine));
    start({"80"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";

    // Under the overlay where no droplet goes: for the full-screen overlay well above the spout line; the
    // Windows program's overlay covers only the stream, whose top left corner stays empty (the droplets come
    // out at its top right and fall as they go left).
    Rect place{100, 100, 400, 300};
    if (kind() == ProgramKind::Linux) {
        ASSERT_LT(place.bottom, figure->top + kSpoutBelowTop - 2);
    } else {
        sleepFor(2s);  // the stream, and its window, grow
        const auto grown = readWindow(display(), overlay->id);
        ASSERT_TRUE(grown) << "the overlay vanished";
        place = Rect{grown->left, grown->top, grown->left + 40, grown->top + 24};
    }
    OwnWindow beneath(display(), place, 0x208040, "beneath");
    const auto mine = beneath.waitViewable(5s);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(isStackedAbove(display(), overlay->id, beneath.id()))
        << "the overlay is not above a normal window, so the click would prove nothing";

    const int x = mine->left + mine->width / 2;
    const int y = mine->top + mine->height / 2;
    const auto shape = overlayOutline(*overlay);
    ASSERT_TRUE(shape);
    const auto now = readWindow(display(), overlay->id);
    ASSERT_TRUE(now && now->bounds().contains(x, y)) << "the click at " << x << "," << y << " is not under the overlay";
    ASSERT_FALSE(std::any_of(shape->begin(), shape->end(), [&](const Rect& r) { return r.contains(x, y); }));
    clickAt(display(), x, y);
    const auto press = beneath.waitButtonPress(3s);
    ASSERT_TRUE(press) << "the click did not reach the window beneath the overlay";
    EXPECT_EQ(press->first, x);
    EXPECT_EQ(press->second, y);
}

TEST_P(Stream, OverlayLeavesTheKeyboardFocusWithTheUsersWindow)
{
    program().writeSettings(settingsText(kCountFromCommandLine));
    start({"80"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);

    // The user works in a window of their own before the first droplet shows.
    OwnWindow mine(display(), Rect{100, 100, 400, 300}, 0x804020, "user's window");
    ASSERT_TRUE(mine.waitViewable(5s));
    mine.activate();
    const auto focusIsMine = [&] {
        const WindowId focus = inputFocus(display());
        return focus != 0 && topLevelOf(display(), focus) == topLevelOf(display(), mine.id());
    };
    ASSERT_TRUE(pollUntil(3s, focusIsMine)) << "the window manager did not give the user's window the focus";
    // The overlay's first showing normally comes after this (OverlayShowsLate checks that it waits); where a
    // slow focus change lets it come first, the frames after it still re-cut and raise it below.
    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";
    // It tells every window manager not to give it the focus, not only this one.
    EXPECT_EQ(inputHint(display(), overlay->id), std::optional<bool>(false)) << "the overlay asks for the focus";
    // Several frames re-cut and raise it: the focus stays where the user put it.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(focusIsMine()) << "the overlay took the keyboard focus";
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(Stream);

}  // namespace wiblet::e2e
