// End-to-end: the stick mode on the real programs. Chosen from the menu, it puts the figure on the top edge
// of a foreign window in the foreground and keeps it there as the window moves; a sideways move starts a new
// stream, a move straight down does not; a left press then moves and writes nothing.
#include "program_fixture.h"

namespace wiblet::e2e {
namespace {

// The figure stands on the window: left edges equal, its bottom two pixels below the window's outer top.
bool standsOn(const WindowState& figure, const Rect& outer)
{
    return figure.left == outer.left && figure.top + kFigureHeight == outer.top + 2;
}

// The pointer away from every window of the test, so that no mouse move over the figure activates it.
void pointerAway(Display* d)
{
    movePointer(d, XServer::kScreenWidth - 5, 5);
}

using StickMode = ProgramTest;

TEST_P(StickMode, FigureStandsOnTheForegroundWindowAndFollowsIt)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(choose(*figure, MenuItem::Stick));
    ASSERT_TRUE(pollUntil(5s, [&] { return iniValue(fileText(program().settingsFile()), "WATCH", "FIX") == "TRUE"; }))
        << "settings file:\n"
        << fileText(program().settingsFile());

    auto window = openForeignWindow(Rect{400, 300, 800, 600});
    ASSERT_TRUE(window);
    pointerAway(display());
    window->activate();

    std::optional<WindowState> now;
    const auto follows = [&](Clock::duration within) {
        return pollUntil(within, [&] {
            const auto shown = figures();
            const auto outer = window->outer();
            now = shown.empty() ? std::nullopt : std::optional(shown.front());
            return now && outer && standsOn(*now, *outer);
        });
    };
    const auto where = [&] {
        const auto outer = window->outer();
        return (now ? describe(*now) : std::string("no figure")) + " on " + (outer ? describe(*outer) : "no window");
    };
    ASSERT_TRUE(follows(5s)) << "the figure does not stand on the foreground window: " << where();

    // Sideways: the figure follows and a new stream starts.
    auto stream = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(stream) << "no stream after the figure went onto the window";
    ASSERT_TRUE(window->moveBy(200, 0)) << "the foreign window did not move";
    EXPECT_TRUE(follows(5s)) << "the figure did not follow the window sideways: " << where();
    EXPECT_TRUE(pollUntil(5s, [&] { return !readWindow(display(), stream->id); }))
        << "the old stream is still there after a move sideways";
    std::optional<WindowState> next;
    EXPECT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        const auto shown = overlays();
        next = shown.empty() ? std::nullopt : std::optional(shown.front());
        return next && next->id != stream->id;
    })) << "no new stream after a move sideways";

    // Straight down: the figure follows and the stream goes on.
    ASSERT_TRUE(next);
    ASSERT_TRUE(window->moveBy(0, 100)) << "the foreign window did not move";
    EXPECT_TRUE(follows(5s)) << "the figure did not follow the window down: " << where();
    sleepFor(1500ms);
    EXPECT_TRUE(readWindow(display(), next->id)) << "a move straight down replaced the stream";
    const auto shown = overlays();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().id, next->id);
}

TEST_P(StickMode, LeftPressMovesNothingAndWritesNothing)
{
    const std::string settings = settingsText({"[WATCH]", "FIX=TRUE", "[LOCATION]", "X=3000", "Y=4500"});
    program().writeSettings(settings);
    start();
    ASSERT_TRUE(waitForFigure());
    auto window = openForeignWindow(Rect{500, 400, 900, 700});
    ASSERT_TRUE(window);
    pointerAway(display());
    window->activate();
    std::optional<WindowState> figure;
    ASSERT_TRUE(pollUntil(5s, [&] {
        const auto shown = figures();
        const auto outer = window->outer();
        figure = shown.empty() ? std::nullopt : std::optional(shown.front());
        return figure && outer && standsOn(*figure, *outer);
    })) << "the figure does not stand on the foreground window";

    dragBy(*figure, 150, 120);
    sleepFor(1500ms);
    const auto after = figures();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().left, figure->left) << "a left press moved the figure in stick mode";
    EXPECT_EQ(after.front().top, figure->top) << "a left press moved the figure in stick mode";
    EXPECT_EQ(fileText(program().settingsFile()), settings) << "a left press wrote in stick mode";
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(StickMode);

}  // namespace wiblet::e2e
