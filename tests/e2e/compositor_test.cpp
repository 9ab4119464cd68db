// End-to-end: the Linux program on a screen that a compositing manager (picom; mutter too) draws. The overlay is
// a translucent window there from each stream's first squares, only as large as the stream, that takes no input;
// it shows the very squares the shaped overlay shows without a compositor, gives way to that overlay when the
// compositor ends and comes back when one starts; clicks pass through it; the figure stays cut to its outline; each
// frame tells the compositor only its changed squares are damaged.
//
// On a screen of two monitors the translucent overlay stands on the stream's monitor. A stream shows its droplets
// over a window mapped after its overlay was made; where no translucent window can be made, it settles in the
// shaped form.
//
// The Windows program under Wine (which tells it that nothing composes the screen, so its overlay keeps the form
// it has there): through the compositor the screen shows its squares over the window beneath and nothing opaque
// beside them; clicks beside a droplet reach that window, the about box holds the squares, and a new stream after
// a drag shows nothing black.
#include "harness/compositor.h"
#include "program_fixture.h"

#include <algorithm>
#include <utility>

namespace wiblet::e2e {
namespace {

constexpr unsigned long kBeneathColour = 0x208040;
const Rgb kBeneath{0x20, 0x80, 0x40};
const Rgb kDroplet{230, 230, 230};
// The figure at 1000, 400; a window of the test's own under where its stream falls.
const std::vector<std::string> kLongStreamAt1000x400 = {"[Option]", "NYOU=3", "[LOCATION]", "X=15000", "Y=6000"};
constexpr Rect kUnderTheStream{560, 300, 1100, 1080};

class Composited : public ProgramTest {
protected:
    [[nodiscard]] std::filesystem::path logDir() const { return scratchDir() / "logs"; }

    // The overlay in its composited form: the program's window of that caption with alpha, which no window
    // manager manages.
    [[nodiscard]] std::optional<WindowState> translucentOverlay() const
    {
        for (const auto& w : allNamedWindows())
            if (w.overrideRedirect && windowDepth(display(), w.id) == 32)
                return w;
        return std::nullopt;
    }

    std::optional<WindowState> waitForTranslucentOverlay(Clock::duration timeout) const
    {
        std::optional<WindowState> found;
        pollUntil(timeout, [&] { return (found = translucentOverlay()).has_value(); });
        return found;
    }
};

TEST_P(Composited, OverlayShowsTheShapedOverlaysSquaresAndGivesWayToItWhenTheCompositorEnds)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    ChildProcess& process = start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);

    const auto overlay = waitForTranslucentOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no translucent overlay appeared; \"Wiblet\" windows:\n"
                         << [&] {
                                std::string all;
                                for (const auto& w : allNamedWindows())
                                    all += describe(w) + "\n";
                                return all;
                            }();
    EXPECT_TRUE(overlays().empty()) << "a full-screen overlay shows beside the translucent one";
    EXPECT_LT(overlay->bounds().area(), static_cast<long>(XServer::kScreenWidth) * XServer::kScreenHeight / 4)
        << describe(*overlay) << " is not only as large as the stream";
    EXPECT_EQ(inputShape(display(), overlay->id), std::vector<Rect>{}) << "the translucent overlay takes input";
    EXPECT_EQ(inputHint(display(), overlay->id), std::optional<bool>(false)) << "the overlay asks for the focus";

    // Many droplets in the air, then the about box holds the stream: its squares stand still on the screen.
    sleepFor(3s);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto aboutBox = waitForAboutBoxFrame();
    ASSERT_TRUE(aboutBox) << "no about box appeared";
    const std::vector<Rect> leftOut = {figure->bounds(), *aboutBox};
    const Pixels shown = stillPixelsShowing(display(), kUnderTheStream, kDroplet, leftOut);
    ASSERT_FALSE(shown.empty()) << "the squares on the screen do not stand still while the about box is open";
    ASSERT_GT(shown.size(), 12u) << "too few droplets show to tell anything";

    // Without the compositor the program shows the full-screen shaped overlay again, cut to the very outline
    // the translucent one showed.
    ASSERT_TRUE(compositor.stop()) << "picom did not end";
    std::optional<WindowState> whole;
    ASSERT_TRUE(pollUntil(3s, [&] {
        const auto full = overlays();
        if (!full.empty())
            whole = full.front();
        return whole && !readWindow(display(), overlay->id);
    })) << "the shaped overlay did not take the translucent one's place";
    // In the translucent one's place in the stacking: over the window beneath.
    EXPECT_TRUE(pollUntil(3s, [&] { return isStackedAbove(display(), whole->id, beneath.id()); }))
        << "the shaped overlay is not above the window beneath";
    const auto shape = boundingShape(display(), whole->id);
    ASSERT_TRUE(shape);
    const Pixels outline = pixelsOf(*shape, whole->left, whole->top, kUnderTheStream, leftOut);
    EXPECT_EQ(outline, shown) << "the shaped overlay's outline: " << describe(outline)
                              << "\nthe squares the translucent one showed: " << describe(shown);

    // And the X server shows it so: the squares, and the window beneath everywhere else (nothing of the
    // translucent window is left, black or otherwise).
    Pixels otherwise;
    const bool clean = pollUntil(3s, [&] {
        const ScreenImage screen(display(), kUnderTheStream);
        otherwise.clear();
        for (int y = kUnderTheStream.top; y < kUnderTheStream.bottom; ++y) {
            for (int x = kUnderTheStream.left; x < kUnderTheStream.right; ++x) {
                if (figure->bounds().contains(x, y) || aboutBox->contains(x, y))
                    continue;
                if (screen.at(x, y) != (outline.count({x, y}) != 0 ? kDroplet : kBeneath))
                    otherwise.emplace(x, y);
            }
        }
        return otherwise.empty();
    });
    EXPECT_TRUE(clean) << "the screen does not show the outline over the window beneath; wrong " << describe(otherwise);

    tapKey(display(), "Return");
    EXPECT_TRUE(pollUntil(5s, [&] { return findViewableWindows(display(), "バージョン情報").empty(); }));
    EXPECT_TRUE(process.running());
}

// Where the compositor already draws the screen, a stream shows its very first squares in the translucent
// overlay, at start-up and after a drag alike: the full-screen shaped overlay is never mapped, and the screen
// shows nothing black while the stream begins. Under picom, then under mutter (GNOME on X11), which takes
// openbox's place.
TEST_P(Composited, EveryStreamShowsItsFirstSquaresTranslucentAndNeverTheFullScreenOverlay)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    for (const CompositorKind compositorKind : {CompositorKind::Picom, CompositorKind::Mutter}) {
        SCOPED_TRACE(describe(compositorKind));
        const Compositor compositor(server(), logDir(), compositorKind);
        ASSERT_TRUE(compositor.waitUntilRedirected(15s)) << "the compositor did not redirect the screen";
        // NOTE: mutter frames the window beneath anew and draws the desktop black around it: black is looked for
        // only where the window beneath shows.
        std::optional<WindowState> under;
        ASSERT_TRUE(pollUntil(10s, [&] { return (under = readWindow(display(), beneath.id())).has_value(); }));
        const Rect watched{std::max(under->left, kUnderTheStream.left), std::max(under->top, kUnderTheStream.top),
                           std::min(under->bounds().right, kUnderTheStream.right),
                           std::min(under->bounds().bottom, kUnderTheStream.bottom)};
        const MapRecorder recorder(server().displayName());
        program().writeSettings(settingsText(kLongStreamAt1000x400));
        start({"150"});
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);

        // From before the stream's first frame until its squares show, and a second and a half longer (the time
        // the full-screen form used to stand in): nothing black under the stream.
        const auto watchTheStreamBegin = [&](const std::vector<Rect>& leftOut, WindowId old) {
            std::optional<WindowState> overlay;
            Pixels black;
            std::optional<Clock::time_point> shown;
            pollUntil(
                startupDeadline(kind()) + 2s,
                [&] {
                    black = pixelsShowing(ScreenImage(display(), watched), Rgb{0, 0, 0}, leftOut);
                    if (!black.empty())
                        return true;
                    if (!shown) {
                        overlay = translucentOverlay();
                        if (overlay && overlay->id != old &&
                            !pixelsShowing(ScreenImage(display(), overlay->bounds()), kDroplet, leftOut).empty())
                            shown = Clock::now();
                    }
                    return shown && Clock::now() > *shown + 1500ms;
                },
                20ms);
            EXPECT_TRUE(black.empty()) << "the screen showed black under the stream: " << describe(black);
            EXPECT_TRUE(shown) << "no squares showed in a translucent overlay";
            return overlay;
        };
        const auto fullScreenMaps = [&] {
            std::string found;
            for (const MapEvent& m : recorder.maps())
                if (m.overrideRedirect && m.bounds.width() >= XServer::kScreenWidth &&
                    m.bounds.height() >= XServer::kScreenHeight)
                    found += " " + describe(m.bounds) + " depth " + std::to_string(m.depth);
            return found;
        };

        const auto first = watchTheStreamBegin({figure->bounds()}, 0);
        ASSERT_TRUE(first);
        EXPECT_EQ(fullScreenMaps(), "") << "a full-screen overlay was mapped as the first stream began";

        // A drag ends with a new stream.
        dragBy(*figure, -200, 0);
        std::optional<WindowState> moved;
        ASSERT_TRUE(pollUntil(5s, [&] {
            const auto now = figures();
            moved = now.empty() ? std::nullopt : std::optional(now.front());
            return moved && moved->left == figure->left - 200;
        })) << "the figure did not follow the drag";
        const auto second = watchTheStreamBegin({figure->bounds(), moved->bounds()}, first->id);
        ASSERT_TRUE(second);
        EXPECT_FALSE(readWindow(display(), first->id)) << "the first stream's overlay is still shown";
        EXPECT_EQ(fullScreenMaps(), "") << "a full-screen overlay was mapped as a stream began";
        stopPrograms();
    }
}

// A compositing manager that owns the selection but has not yet redirected the screen's windows (as one is while
// it starts) would show a translucent window black where it is transparent: the stream begins in a shaped window
// only as large as the stream, which the server draws as it is, and once the manager is gone the full-screen
// shaped overlay takes its place with the very same squares.
TEST_P(Composited, StreamBeginsShapedAndOnlyAsLargeAsTheStreamWhileTheManagerHasNotRedirectedTheScreen)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    StartingCompositor starting(display());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto sizedOverlay = [&]() -> std::optional<WindowState> {
        for (const auto& w : allNamedWindows())
            if (w.overrideRedirect && w.id != figure->id)
                return w;
        return std::nullopt;
    };
    std::optional<WindowState> sized;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] { return (sized = sizedOverlay()).has_value(); }))
        << "no overlay appeared";
    EXPECT_LT(sized->bounds().area(), static_cast<long>(XServer::kScreenWidth) * XServer::kScreenHeight / 4)
        << describe(*sized) << " is not only as large as the stream";
    EXPECT_NE(windowDepth(display(), sized->id), std::optional<int>(32)) << "a translucent window shows undrawn";
    EXPECT_TRUE(pollUntil(3s, [&] {
        return !pixelsShowing(ScreenImage(display(), kUnderTheStream), kDroplet, {figure->bounds()}).empty();
    })) << "no squares show on the screen";
    EXPECT_EQ(pixelsShowing(ScreenImage(display(), kUnderTheStream), Rgb{0, 0, 0}, {figure->bounds()}), Pixels{})
        << "the screen shows black under the stream";

    sleepFor(2s);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto aboutBox = waitForAboutBoxFrame();
    ASSERT_TRUE(aboutBox) << "no about box appeared";
    const std::vector<Rect> leftOut = {figure->bounds(), *aboutBox};
    const Rect screen{0, 0, XServer::kScreenWidth, XServer::kScreenHeight};
    sized = readWindow(display(), sized->id);
    ASSERT_TRUE(sized) << "the sized overlay went";
    EXPECT_FALSE(translucentOverlay()) << "a translucent overlay shows";
    const auto sizedShape = boundingShape(display(), sized->id);
    ASSERT_TRUE(sizedShape);
    const Pixels squares = pixelsOf(*sizedShape, sized->left, sized->top, screen, leftOut);
    ASSERT_GT(squares.size(), 12u) << "too few droplets show to tell anything";

    starting.release();
    std::optional<WindowState> whole;
    ASSERT_TRUE(pollUntil(5s, [&] {
        const auto full = overlays();
        if (!full.empty())
            whole = full.front();
        return whole.has_value();
    })) << "the full-screen shaped overlay did not take the sized one's place";
    const auto wholeShape = boundingShape(display(), whole->id);
    ASSERT_TRUE(wholeShape);
    EXPECT_EQ(pixelsOf(*wholeShape, whole->left, whole->top, screen, leftOut), squares)
        << "the full-screen overlay's squares differ from those the sized one showed";
    tapKey(display(), "Return");
}

TEST_P(Composited, OverlayTakesTheTranslucentFormWhenACompositorComesDuringTheStream)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto whole = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(whole) << "no overlay appeared without a compositor";
    EXPECT_FALSE(translucentOverlay());
    sleepFor(1s);

    const Compositor compositor(server(), logDir());
    // NOTE: a compositing manager redirects the screen's windows a moment after it takes the selection; the
    // program waits for that, so the screen never shows its translucent window undrawn (black).
    std::optional<WindowState> overlay;
    Pixels black;
    const bool switched = pollUntil(
        5s,
        [&] {
            black = pixelsShowing(ScreenImage(display(), kUnderTheStream), Rgb{0, 0, 0}, {figure->bounds()});
            if (!black.empty())
                return true;
            overlay = translucentOverlay();
            return overlay && overlays().empty();
        },
        20ms);
    ASSERT_TRUE(black.empty()) << "the screen showed black over the window beneath: " << describe(black);
    ASSERT_TRUE(switched) << "the overlay did not take the translucent form";

    // The droplets go on falling in it.
    const auto squaresIn = [&](const WindowState& w) {
        return pixelsShowing(ScreenImage(display(), w.bounds()), kDroplet, {figure->bounds()});
    };
    const Pixels first = squaresIn(*overlay);
    EXPECT_FALSE(first.empty()) << "no squares show in the translucent overlay";
    EXPECT_TRUE(pollUntil(3s, [&] {
        const auto now = readWindow(display(), overlay->id);
        return now && squaresIn(*now) != first;
    })) << "the squares stand still in the translucent overlay";
}

// Where the translucent window cannot be made (the program is told so), the stream settles in the shaped window
// only as large as the stream: mapped once, never again, while the droplets fall.
TEST_P(Composited, WhereNoTranslucentWindowCanBeMadeTheStreamSettlesInTheShapedForm)
{
    const Compositor compositor(server(), logDir());
    ASSERT_TRUE(compositor.waitUntilRedirected(15s)) << "picom did not redirect the screen";
    Environment environment = program().environment();
    environment.set("WIBLET_TEST_NO_TRANSLUCENT_OVERLAY", "1");
    program().setEnvironment(environment);
    const MapRecorder recorder(server().displayName());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    ChildProcess& process = start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    std::optional<WindowState> sized;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        for (const auto& w : allNamedWindows())
            if (w.overrideRedirect && w.id != figure->id)
                sized = w;
        return sized.has_value();
    })) << "no overlay appeared";
    EXPECT_LT(sized->bounds().area(), static_cast<long>(XServer::kScreenWidth) * XServer::kScreenHeight / 4)
        << describe(*sized) << " is not only as large as the stream";
    EXPECT_NE(windowDepth(display(), sized->id), std::optional<int>(32));

    // The windows mapped that no window manager manages (the program's probe of the compositor, a pixel beyond the
    // screen's corner, left out): the overlay's, once.
    const auto overlayMaps = [&] {
        std::vector<WindowId> mapped;
        std::string found;
        for (const MapEvent& m : recorder.maps())
            if (m.overrideRedirect && m.bounds.right > 0 && m.bounds.bottom > 0) {
                mapped.push_back(m.window);
                found += " " + describe(m.bounds) + " depth " + std::to_string(m.depth);
            }
        return std::pair(mapped, found);
    };
    sleepFor(3s);
    EXPECT_TRUE(process.running()) << "the program ended";
    EXPECT_TRUE(readWindow(display(), sized->id)) << "the shaped overlay went";
    const auto [mapped, found] = overlayMaps();
    EXPECT_EQ(mapped, std::vector<WindowId>{sized->id}) << "the overlay did not settle in its shaped window:" << found;
    EXPECT_TRUE(pollUntil(3s, [&] {
        return !pixelsShowing(ScreenImage(display(), kUnderTheStream), kDroplet, {figure->bounds()}).empty();
    })) << "no droplet shows";
}

TEST_P(Composited, ClickOnTheOverlayReachesTheWindowBeneath)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    const Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"80"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(waitForTranslucentOverlay(startupDeadline(kind())));
    sleepFor(2s);  // the stream, and its window, grow
    const auto overlay = translucentOverlay();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(isStackedAbove(display(), overlay->id, beneath.id()))
        << "the overlay is not above the window beneath, so the click would prove nothing";

    // In the overlay's window, on a pixel that shows the window beneath.
    const ScreenImage screen(display(), overlay->bounds());
    std::optional<std::pair<int, int>> spot;
    for (int y = overlay->bounds().bottom - 1; y >= overlay->top && !spot; --y) {
        for (int x = overlay->bounds().right - 1; x >= overlay->left && !spot; --x) {
            if (screen.at(x, y) == kBeneath && !figure->bounds().contains(x, y))
                spot.emplace(x, y);
        }
    }
    ASSERT_TRUE(spot) << "no pixel of the window beneath shows in " << describe(*overlay);
    clickAt(display(), spot->first, spot->second);
    const auto press = beneath.waitButtonPress(3s);
    ASSERT_TRUE(press) << "the click at " << spot->first << "," << spot->second << " did not reach the window beneath";
    EXPECT_EQ(*press, *spot);
}

// A compositing manager redraws what the X server reports damaged. Each frame paints only the squares that changed,
// and the server is told so square by square: were they filled in one request, it would report their bounding box,
// most of the stream's box, at every frame.
TEST_P(Composited, FramesReportOnlyTheirSquaresDamagedNotTheStreamsBox)
{
    const Compositor compositor(server(), logDir());
    ASSERT_TRUE(compositor.waitUntilRedirected(15s)) << "the compositor did not redirect the screen";
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"150"});
    ASSERT_TRUE(waitForFigure());
    ASSERT_TRUE(waitForTranslucentOverlay(startupDeadline(kind())));
    sleepFor(2s);  // the stream in full flow
    const auto overlay = translucentOverlay();
    ASSERT_TRUE(overlay);
    DamageRecorder damage(server().displayName(), overlay->id);
    sleepFor(1s);  // 20 frames
    const std::vector<Rect> reported = damage.take();
    ASSERT_FALSE(reported.empty()) << "no frame damaged the overlay";
    // A droplet's square is 1 or 2 pixels high; the strips the window's growth uncovers are tall too, but few.
    constexpr int kTwoDroplets = 4;
    const auto tall =
        std::count_if(reported.begin(), reported.end(), [](const Rect& r) { return r.height() > kTwoDroplets; });
    EXPECT_LT(tall * 10, static_cast<long>(reported.size()))
        << tall << " of the " << reported.size() << " damaged rectangles are taller than two droplets, in the "
        << describe(overlay->bounds()) << " window";
}

TEST_P(Composited, FigureIsCutToItsOutline)
{
    const Rect around{960, 360, 1060, 500};
    OwnWindow beneath(display(), around, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    const Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(waitForPicture(*figure, readBitmap(figurePicturePath()), startupDeadline(kind())), "");

    // Outside the outline the window beneath shows (a droplet may pass by at the figure's left edge).
    const auto& outline = figureOutline();
    Pixels wrong;
    const bool cut = pollUntil(3s, [&] {
        const ScreenImage screen(display(), figure->bounds());
        wrong.clear();
        for (int y = 0; y < kFigureHeight; ++y) {
            for (int x = 0; x < kFigureWidth; ++x) {
                const bool inOutline =
                    std::any_of(outline.begin(), outline.end(), [&](const Rect& r) { return r.contains(x, y); });
                const Rgb shown = screen.at(figure->left + x, figure->top + y);
                if (!inOutline && shown != kBeneath && shown != kDroplet)
                    wrong.emplace(x, y);
            }
        }
        return wrong.empty();
    });
    EXPECT_TRUE(cut) << "outside the figure's outline the window beneath does not show: " << describe(wrong);
}

TEST_P(Composited, CloseRequestOnTheTranslucentOverlayEndsTheProgram)
{
    const Compositor compositor(server(), logDir());
    const std::string settings = settingsText(kLongStreamAt1000x400);
    program().writeSettings(settings);
    ChildProcess& process = start({"40"});
    ASSERT_TRUE(waitForFigure());
    const auto overlay = waitForTranslucentOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no translucent overlay appeared";
    requestClose(display(), overlay->id);
    const auto status = process.waitExit(startupDeadline(kind()));
    ASSERT_TRUE(status) << "the program still runs after the close request";
    EXPECT_TRUE(status->exited() && status->code() == 0) << status->describe();
    EXPECT_EQ(fileText(program().settingsFile()), settings) << "closing wrote the settings file";
}

// A screen of two monitors: the stream of a figure on the second runs there, translucent, and its squares
// are the ones the shaped overlay on that monitor shows once the compositor ends.
class CompositedOnTwoMonitors : public Composited {
protected:
    static constexpr Rect kSecond{1920, 0, 3200, 1024};
    [[nodiscard]] ScreenLayout screenLayout() const override
    {
        return {3200, 1080, {{"left", Rect{0, 0, 1920, 1080}, true}, {"right", kSecond, false}}};
    }
};

TEST_P(CompositedOnTwoMonitors, StreamOnTheSecondMonitorShowsTheShapedOverlaysSquaresThere)
{
    Compositor compositor(server(), logDir());
    // The figure at 2600, 300 on the second monitor.
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=39000", "Y=4500"}));
    start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(figure->left, 2600);
    const auto overlay = waitForTranslucentOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no translucent overlay appeared";
    sleepFor(3s);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto aboutBox = waitForAboutBoxFrame();
    ASSERT_TRUE(aboutBox) << "no about box appeared";
    const auto now = readWindow(display(), overlay->id);
    ASSERT_TRUE(now);
    EXPECT_TRUE(kSecond.contains(now->left, now->top) && now->bounds().right <= kSecond.right &&
                now->bounds().bottom <= kSecond.bottom)
        << describe(*now) << " does not lie on the second monitor";

    const std::vector<Rect> leftOut = {figure->bounds(), *aboutBox};
    const Pixels shown = stillPixelsShowing(display(), kSecond, kDroplet, leftOut);
    ASSERT_FALSE(shown.empty()) << "the squares on the second monitor do not stand still while the about box is open";
    ASSERT_GT(shown.size(), 12u) << "too few droplets show to tell anything";

    ASSERT_TRUE(compositor.stop()) << "picom did not end";
    std::optional<WindowState> whole;
    ASSERT_TRUE(pollUntil(3s, [&] {
        for (const auto& w : allNamedWindows())
            if (w.bounds() == kSecond)
                whole = w;
        return whole && !readWindow(display(), overlay->id);
    })) << "no shaped overlay covering the second monitor took the translucent one's place";
    const auto shape = boundingShape(display(), whole->id);
    ASSERT_TRUE(shape);
    const Pixels outline = pixelsOf(*shape, whole->left, whole->top, kSecond, leftOut);
    EXPECT_EQ(outline, shown) << "the shaped overlay's outline: " << describe(outline)
                              << "\nthe squares the translucent one showed: " << describe(shown);
    tapKey(display(), "Return");
}

// A stream that starts again while the about box holds the frames (its monitor unplugged meanwhile) has its window
// made then, and shows it only once the box closes: a window mapped over the stream's path in between stands
// above the new overlay's shaped window, and the translucent overlay, made and raised at the stream's first
// squares, must show them over it.
TEST_P(CompositedOnTwoMonitors, StreamShowsOverAWindowMappedAfterItsOverlayWasMade)
{
    const Compositor compositor(server(), logDir());
    ASSERT_TRUE(compositor.waitUntilRedirected(15s)) << "picom did not redirect the screen";
    // The figure at 2600, 300 on the second monitor.
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=39000", "Y=4500"}));
    start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto first = waitForTranslucentOverlay(startupDeadline(kind()));
    ASSERT_TRUE(first) << "no translucent overlay appeared";
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    ASSERT_TRUE(waitForAboutBoxFrame()) << "no about box appeared";

    // Unplugged: the figure comes onto the primary, and its stream starts again there.
    const std::vector<WindowId> before = topLevelWindowsNamed(display(), "Wiblet");
    server().removeMonitor("right");
    std::optional<WindowId> made;
    ASSERT_TRUE(pollUntil(10s, [&] {
        for (const WindowId w : topLevelWindowsNamed(display(), "Wiblet"))
            if (std::find(before.begin(), before.end(), w) == before.end())
                made = w;
        return made.has_value() && !readWindow(display(), first->id);
    })) << "the stream did not start again when its monitor went";
    EXPECT_FALSE(translucentOverlay()) << "the new stream shows while the about box is open";
    const auto moved = readWindow(display(), figure->id);
    ASSERT_TRUE(moved);
    ASSERT_LE(moved->bounds().right, 1920) << describe(*moved) << " is not on the primary";

    // Where the droplets fall, to the figure's left and below it.
    const Rect path{moved->left - 440, moved->top + 60, moved->left, 1080};
    const OwnWindow over(display(), path, kBeneathColour, "over", OwnWindow::Managed::No);
    ASSERT_TRUE(over.waitViewable(5s));
    ASSERT_TRUE(isStackedAbove(display(), over.id(), *made)) << "the window is not above the new overlay's";

    tapKey(display(), "Return");
    const auto overlay = waitForTranslucentOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no translucent overlay appeared after the about box closed";
    EXPECT_TRUE(pollUntil(5s, [&] {
        return !pixelsShowing(ScreenImage(display(), path), kDroplet, {moved->bounds()}).empty();
    })) << "no droplet shows over the window mapped in the stream's path";
    EXPECT_TRUE(isStackedAbove(display(), overlay->id, over.id())) << "the translucent overlay is beneath the window";
}

class CompositedWindowsProgram : public Composited {
protected:
    // The overlay, whatever its form.
    [[nodiscard]] std::optional<WindowState> streamOverlay() const
    {
        const auto shown = overlays();
        return shown.empty() ? std::nullopt : std::optional(shown.front());
    }
    // The pixels of the area that show neither a droplet nor the window beneath.
    static Pixels neitherDropletNorBeneath(const ScreenImage& screen, const Rect& area,
                                           const std::vector<Rect>& leftOut)
    {
        Pixels wrong;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (std::any_of(leftOut.begin(), leftOut.end(), [&](const Rect& r) { return r.contains(x, y); }))
                    continue;
                const Rgb shown = screen.at(x, y);
                if (shown != kDroplet && shown != kBeneath)
                    wrong.emplace(x, y);
            }
        }
        return wrong;
    }
};

TEST_P(CompositedWindowsProgram, SquaresShowOverTheWindowBeneathAndStandStillWhileTheAboutBoxIsOpen)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    const Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    ChildProcess& process = start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(waitForOverlay(startupDeadline(kind()))) << "no overlay appeared";

    sleepFor(3s);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto aboutBox = waitForAboutBoxFrame();
    ASSERT_TRUE(aboutBox) << "no about box appeared";
    const auto overlay = streamOverlay();
    ASSERT_TRUE(overlay);

    // The squares stand still, and they are the overlay's own squares: the compositor shows them where the
    // window's outline is, over the window beneath, and nothing else of the window.
    const std::vector<Rect> leftOut = {figure->bounds(), *aboutBox};
    const Pixels shown = stillPixelsShowing(display(), kUnderTheStream, kDroplet, leftOut);
    ASSERT_FALSE(shown.empty()) << "the squares on the screen do not stand still while the about box is open";
    ASSERT_GT(shown.size(), 12u) << "too few droplets show to tell anything";
    Pixels wrong;
    EXPECT_TRUE(pollUntil(3s,
                          [&] {
                              wrong = neitherDropletNorBeneath(ScreenImage(display(), kUnderTheStream), kUnderTheStream,
                                                               leftOut);
                              return wrong.empty();
                          }))
        << "beside the squares the screen does not show the window beneath: " << describe(wrong);
    if (const auto shape = boundingShape(display(), overlay->id)) {
        const Pixels outline = pixelsOf(*shape, overlay->left, overlay->top, kUnderTheStream, leftOut);
        EXPECT_EQ(outline, shown) << "the overlay's outline: " << describe(outline)
                                  << "\nthe squares on the screen: " << describe(shown);
    }

    tapKey(display(), "Return");
    EXPECT_TRUE(pollUntil(5s, [&] { return findViewableWindows(display(), "バージョン情報").empty(); }));
    EXPECT_TRUE(process.running());
}

TEST_P(CompositedWindowsProgram, ClickBesideADropletReachesTheWindowBeneath)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    const Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"80"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(waitForOverlay(startupDeadline(kind())));
    sleepFor(2s);  // the stream, and its window, grow
    const auto overlay = streamOverlay();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(isStackedAbove(display(), overlay->id, beneath.id()))
        << "the overlay is not above the window beneath, so the click would prove nothing";

    // Right beside a droplet, inside the overlay's window.
    const ScreenImage screen(display(), overlay->bounds());
    std::optional<std::pair<int, int>> spot;
    for (int y = overlay->bounds().bottom - 2; y > overlay->top && !spot; --y) {
        for (int x = overlay->bounds().right - 2; x > overlay->left && !spot; --x) {
            if (screen.at(x, y) == kDroplet && screen.at(x + 1, y) == kBeneath && !figure->bounds().contains(x + 1, y))
                spot.emplace(x + 1, y);
        }
    }
    ASSERT_TRUE(spot) << "no droplet with the window beneath beside it shows in " << describe(*overlay);
    clickAt(display(), spot->first, spot->second);
    const auto press = beneath.waitButtonPress(3s);
    ASSERT_TRUE(press) << "the click at " << spot->first << "," << spot->second << " did not reach the window beneath";
    EXPECT_EQ(*press, *spot);
}

TEST_P(CompositedWindowsProgram, NewStreamAfterADragShowsNothingBlack)
{
    OwnWindow beneath(display(), kUnderTheStream, kBeneathColour, "beneath");
    ASSERT_TRUE(beneath.waitViewable(5s));
    const Compositor compositor(server(), logDir());
    program().writeSettings(settingsText(kLongStreamAt1000x400));
    start({"80"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay);
    sleepFor(1s);

    dragBy(*figure, -100, 0);
    // From the drag's end until the new stream shows: never a black pixel over the window beneath.
    std::optional<WindowState> stream;
    Pixels black;
    const bool shown = pollUntil(
        startupDeadline(kind()),
        [&] {
            const auto moved = figures();
            std::vector<Rect> leftOut;
            for (const auto& f : moved)
                leftOut.push_back(f.bounds());
            black = pixelsShowing(ScreenImage(display(), kUnderTheStream), Rgb{0, 0, 0}, leftOut);
            if (!black.empty())
                return true;
            stream = streamOverlay();
            return stream && stream->id != overlay->id;
        },
        20ms);
    ASSERT_TRUE(black.empty()) << "the screen showed black over the window beneath: " << describe(black);
    ASSERT_TRUE(shown) << "no new stream after the drag";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Programs, CompositedWindowsProgram, ::testing::Values(ProgramKind::Windows), programName);
INSTANTIATE_TEST_SUITE_P(Programs, Composited, ::testing::Values(ProgramKind::Linux), programName);
INSTANTIATE_TEST_SUITE_P(Programs, CompositedOnTwoMonitors, ::testing::Values(ProgramKind::Linux), programName);

}  // namespace wiblet::e2e
