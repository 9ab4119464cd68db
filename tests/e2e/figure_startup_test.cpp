// End-to-end: the figure at start-up, on the real programs. Where the figure stands, its outline as the X
// server holds it, the pixels on the screen, the settings file left alone, and the single instance.
#include "program_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace wiblet::e2e {
namespace {

constexpr double kTwipsPerPixel = 15.0;  // 96 dpi, which the private X server is started with
constexpr double kFigureWidthTwips = 270.0;
constexpr double kFigureHeightTwips = 735.0;

// Nearest whole number, halves to even (the default floating-point rounding mode).
long roundHalfEven(double v)
{
    return std::lrint(v);
}

int twipsToPixels(double twips)
{
    return static_cast<int>(roundHalfEven(twips / kTwipsPerPixel));
}

// The middle of the screen as start-up works it out: the difference rounded, then halved toward zero.
int centred(int screenPixels, double windowTwips)
{
    const long difference = roundHalfEven(screenPixels * kTwipsPerPixel - windowTwips);
    return twipsToPixels(static_cast<double>(difference / 2));
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using FigureStartup = ProgramTest;

TEST_P(FigureStartup, WithoutSettingsItIsCentredAndCutToItsOutline)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);

    EXPECT_EQ(figure->width, kFigureWidth);
    EXPECT_EQ(figure->height, kFigureHeight);
    EXPECT_EQ(figure->left, centred(XServer::kScreenWidth, kFigureWidthTwips)) << describe(*figure);
    EXPECT_EQ(figure->top, centred(XServer::kScreenHeight, kFigureHeightTwips)) << describe(*figure);

    // The 34 bands are already in the server's canonical (y-x banded) form, so they must come back unchanged.
    std::optional<std::vector<Rect>> shape;
    pollUntil(5s, [&] { return (shape = boundingShape(display(), figure->id)) && *shape == figureOutline(); });
    ASSERT_TRUE(shape) << "the figure window vanished";
    EXPECT_EQ(*shape, figureOutline()) << "shape: " << describe(*shape);

    EXPECT_EQ(figures().size(), 1u);
    for (const auto& w : allNamedWindows())
        EXPECT_TRUE(isFigure(w) || isOverlay(w)) << "an unexpected window named \"Wiblet\": " << describe(w);

    // Painting needs the message loop, which runs only once start-up is over: after that, start-up has had
    // every chance to write.
    const std::string notPainted = waitForPicture(*figure, readBitmap(figurePicturePath()), startupDeadline(kind()));
    ASSERT_EQ(notPainted, "");
    EXPECT_FALSE(program().settingsFileExists()) << "start-up wrote a settings file";
}

TEST_P(FigureStartup, SavedPositionIsUsedAndKeptOnTheScreen)
{
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        int left;
        int top;
    };
    const int rightmost = XServer::kScreenWidth - kFigureWidth;
    const int lowest = XServer::kScreenHeight - kFigureHeight;
    const std::vector<Case> cases = {
        {"saved place", {"[LOCATION]", "X=3000", "Y=4500"}, 200, 300},
        {"left of the screen", {"[LOCATION]", "X=-500", "Y=4500"}, 0, 300},
        {"beyond the right edge", {"[LOCATION]", "X=99999", "Y=4500"}, rightmost, 300},
        {"below the bottom edge", {"[LOCATION]", "X=3000", "Y=99999"}, 200, lowest},
        {"X without Y", {"[LOCATION]", "X=3000"}, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy& copy = freshCopy();
        const std::string settings = settingsText(c.settings);
        copy.writeSettings(settings);
        start(copy);
        const auto figure = waitForFigure();
        if (!figure)
            continue;
        EXPECT_EQ(figure->left, c.left) << describe(*figure);
        EXPECT_EQ(figure->top, c.top) << describe(*figure);
        stopPrograms();
        EXPECT_EQ(readFile(copy.settingsFile()), settings) << "start-up changed the settings file";
    }
}

TEST_P(FigureStartup, ScreenShowsThePictureInsideTheOutline)
{
    const Picture picture = readBitmap(figurePicturePath());
    ASSERT_EQ(picture.width, kFigureWidth);
    ASSERT_EQ(picture.height, kFigureHeight);
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(waitForPicture(*figure, picture, startupDeadline(kind())), "");
}

TEST_P(FigureStartup, StaysAboveANewWindowAndShowsItThroughTheCutAwayParts)
{
    const Picture picture = readBitmap(figurePicturePath());
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(waitForPicture(*figure, picture, startupDeadline(kind())), "");

    // A user's window opened over the figure and brought to the front.
    constexpr unsigned long kBlue = 0x2040a0;
    const Rgb blue{0x20, 0x40, 0xa0};
    const Rect around{figure->left - 40, figure->top - 40, figure->bounds().right + 40, figure->bounds().bottom + 40};
    OwnWindow cover(display(), around, kBlue, "cover");
    const auto covering = cover.waitViewable(5s);
    ASSERT_TRUE(covering);
    cover.activate();
    const bool coverShown = pollUntil(5s, [&] {
        return ScreenImage(display(), covering->bounds()).at(covering->left + 5, covering->top + 5) == blue;
    });
    ASSERT_TRUE(coverShown) << "the test's own window never showed";

    EXPECT_EQ(waitForPicture(*figure, picture, 3s), "") << "the figure is covered by a normal window";
    EXPECT_TRUE(isStackedAbove(display(), figure->id, cover.id()));

    // Outside the outline the window beneath shows, never the picture's key colour. Droplets of the stream
    // may pass there (they leave at the figure's left edge), so what an overlay covers is left out.
    std::string keyShown;
    const bool beneathShows = pollUntil(
        3s,
        [&] {
            std::vector<Rect> droplets;
            for (const auto& overlay : overlays()) {
                if (const auto shape = overlayOutline(overlay)) {
                    for (const auto& r : *shape)
                        droplets.push_back({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
                }
            }
            const ScreenImage screen(display(), figure->bounds());
            std::ostringstream out;
            for (int y = 0; y < kFigureHeight; ++y) {
                for (int x = 0; x < kFigureWidth; ++x) {
                    const int rootX = figure->left + x;
                    const int rootY = figure->top + y;
                    const auto covers = [&](const Rect& r) { return r.contains(rootX, rootY); };
                    const bool inside = std::any_of(figureOutline().begin(), figureOutline().end(),
                                                    [&](const Rect& r) { return r.contains(x, y); });
                    if (inside || std::any_of(droplets.begin(), droplets.end(), covers))
                        continue;
                    const Rgb shown = screen.at(rootX, rootY);
                    if (shown != blue)
                        out << " " << x << "," << y << " " << describe(shown);
                }
            }
            keyShown = out.str();
            return keyShown.empty();
        },
        50ms);
    EXPECT_TRUE(beneathShows) << "pixels outside the outline do not show the window beneath:" << keyShown;
}

TEST_P(FigureStartup, SecondStartEndsAtOnceWithoutAWindow)
{
    ChildProcess& first = start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(figures().size(), 1u);

    ChildProcess& second = start();
    std::size_t mostFigures = 0;
    std::size_t mostOverlays = 0;
    const bool ended = pollUntil(startupDeadline(kind()), [&] {
        mostFigures = std::max(mostFigures, figures().size());
        mostOverlays = std::max(mostOverlays, overlays().size());
        return !second.running();
    });
    ASSERT_TRUE(ended) << "the second start is still running";
    EXPECT_EQ(mostFigures, 1u) << "the second start showed a figure";
    EXPECT_LE(mostOverlays, 1u) << "the second start showed an overlay";
    const auto after = figures();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().id, figure->id) << "the first figure is gone or was replaced";
    EXPECT_TRUE(first.running()) << "the first instance ended";
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(FigureStartup);

}  // namespace wiblet::e2e
