// End-to-end: the programs on high-density screens. Each desktop setting (Xft.dpi or QT_SCALE_FACTOR for
// the Linux program, the Wine desktop's LogPixels for the Windows one) gives a whole-number device scale s;
// the screen is 1920 x 1080 grid pixels at every s (1920 s x 1080 s device pixels). At s the figure is its
// picture enlarged pixel for pixel, cut to its outline times s; the droplets are squares of s x s device
// pixels per pixel; a saved place is the same spot; a drag writes the twips of the grid; the menu's text
// is drawn at the setting's DPI. 96 dpi (s = 1) is every other test.
#include "harness/compositor.h"
#include "program_fixture.h"

#include <algorithm>

namespace wiblet::e2e {
namespace {

struct DesktopSetting {
    const char* name;
    ProgramKind kind;
    int scale;
    int dpi;  // Xft.dpi, or LogPixels
    std::optional<std::string> qtScaleFactor;
    int textDpi;  // what the menu's text is drawn for
};

const DesktopSetting kSettings[] = {
    {"Xft.dpi 96", ProgramKind::Linux, 1, 96, std::nullopt, 96},
    {"Xft.dpi 120", ProgramKind::Linux, 1, 120, std::nullopt, 120},
    {"Xft.dpi 192", ProgramKind::Linux, 2, 192, std::nullopt, 192},
    {"Xft.dpi 288", ProgramKind::Linux, 3, 288, std::nullopt, 288},
    {"QT_SCALE_FACTOR=2", ProgramKind::Linux, 2, 96, "2", 192},
    {"LogPixels 144", ProgramKind::Windows, 2, 144, std::nullopt, 144},
    {"LogPixels 192", ProgramKind::Windows, 2, 192, std::nullopt, 192},
    {"LogPixels 96 again", ProgramKind::Windows, 1, 96, std::nullopt, 96},
};

constexpr int kLargestScale = 3;

class ScaledDesktop : public ProgramTest {
protected:
    // Large enough for the grid's 1920 x 1080 at the largest scale; a setting of a smaller scale shows its
    // grid in the top-left part of it.
    [[nodiscard]] ScreenLayout screenLayout() const override
    {
        return {XServer::kScreenWidth * kLargestScale, XServer::kScreenHeight * kLargestScale, {}};
    }

    void useSetting(const DesktopSetting& setting, ProgramCopy& copy)
    {
        setFigureScale(setting.scale);
        if (kind() == ProgramKind::Windows) {
            useWindowsDpi(setting.dpi);
            return;
        }
        setResources(display(), "Xft.dpi:\t" + std::to_string(setting.dpi) + "\n");
        Environment environment = baseEnvironment();
        if (setting.qtScaleFactor)
            environment.set("QT_SCALE_FACTOR", *setting.qtScaleFactor);
        copy.setEnvironment(environment);
    }

    // The stream's outline in root coordinates, once its overlay shows with squares in it: the Linux program's
    // covers the whole screen, the Windows program's only the stream.
    [[nodiscard]] std::optional<std::vector<Rect>> streamOutline(Clock::duration timeout) const
    {
        std::optional<std::vector<Rect>> outline;
        pollUntil(timeout, [&] {
            for (const auto& w : allNamedWindows()) {
                const bool overlay = kind() == ProgramKind::Windows
                                         ? isOverlay(w)
                                         : w.left == 0 && w.top == 0 && w.width == server().layout().width &&
                                               w.height == server().layout().height;
                if (overlay) {
                    outline = overlayOutline(w);
                    if (outline && !outline->empty() && totalArea(*outline) < w.width * w.height)
                        return true;
                }
            }
            return false;
        });
        return outline;
    }

    // The mismatches between the screen and the picture enlarged s times over the scaled outline; empty when
    // every pixel matched within the time.
    std::string waitForEnlargedPicture(const WindowState& figure, const Picture& picture, int s)
    {
        std::string mismatches;
        pollUntil(
            5s,
            [&] {
                const ScreenImage screen(display(), figure.bounds());
                int count = 0;
                std::ostringstream out;
                for (const Rect& band : figureOutline()) {
                    for (int y = band.top * s; y < band.bottom * s; ++y) {
                        for (int x = band.left * s; x < band.right * s; ++x) {
                            const Rgb shown = screen.at(figure.left + x, figure.top + y);
                            const Rgb wanted = picture.at(x / s, y / s);
                            if (shown != wanted && ++count <= 8)
                                out << "\n  device pixel " << x << "," << y << ": screen " << describe(shown)
                                    << ", picture " << describe(wanted);
                        }
                    }
                }
                mismatches = count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + out.str();
                return count == 0;
            },
            50ms);
        return mismatches;
    }
};

std::vector<Rect> scaled(const std::vector<Rect>& rects, int s)
{
    std::vector<Rect> out;
    for (const Rect& r : rects)
        out.push_back({r.left * s, r.top * s, r.right * s, r.bottom * s});
    return out;
}

// The grid offset a pointer's device offset moves the figure by: the nearest, halves to even.
int gridOffset(int device, int s)
{
    const int q = device / s;
    const int twice = 2 * (device - q * s);
    return twice > s || (twice == s && q % 2 != 0) ? q + 1 : q;
}

TEST_P(ScaledDesktop, FigureStreamDragAndMenuAtTheDesktopsScale)
{
    const Picture picture = readBitmap(figurePicturePath());
    for (const DesktopSetting& setting : kSettings) {
        if (setting.kind != kind())
            continue;
        SCOPED_TRACE(setting.name);
        const int s = setting.scale;
        ProgramCopy& copy = freshCopy();
        useSetting(setting, copy);
        copy.writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=15000", "Y=6000"}));
        start(copy, {"10"});
        const auto figure = waitForFigure();
        if (!figure) {
            stopPrograms();
            continue;
        }
        // The saved place is the same spot of the grid.
        EXPECT_EQ(figure->left, 1000 * s);
        EXPECT_EQ(figure->top, 400 * s);
        std::optional<std::vector<Rect>> shape;
        pollUntil(
            5s, [&] { return (shape = boundingShape(display(), figure->id)) && *shape == scaled(figureOutline(), s); });
        ASSERT_TRUE(shape) << "the figure window vanished";
        EXPECT_EQ(*shape, scaled(figureOutline(), s)) << "shape: " << describe(*shape);
        EXPECT_EQ(waitForEnlargedPicture(*figure, picture, s), "");

        // The droplets: squares of s x s device pixels per pixel, on the grid.
        const auto outline = streamOutline(20s);
        ASSERT_TRUE(outline) << "no stream came";
        for (const Rect& r : *outline) {
            EXPECT_TRUE(r.left % s == 0 && r.top % s == 0 && r.right % s == 0 && r.bottom % s == 0)
                << "a square off the grid: " << describe(r);
        }
        const auto smallest = std::min_element(outline->begin(), outline->end(),
                                               [](const Rect& a, const Rect& b) { return a.area() < b.area(); });
        EXPECT_GE(std::min(smallest->width(), smallest->height()), s) << describe(*outline);

        // The menu's text at the setting's DPI: its tallest glyph is as tall as the font's at that DPI, not
        // at 96 (Japanese glyphs of a 9-point font are about 12 pixels tall at 96 dpi).
        if (const auto menu = openMenu(*figure)) {
            const auto items = menu->picture.items();
            ASSERT_EQ(items.size(), static_cast<std::size_t>(kMenuItems)) << menu->picture.describe();
            const auto& stick = items[static_cast<std::size_t>(MenuItem::Stick)];
            int tallest = 0;
            for (const Glyph& g : menu->picture.captionGlyphs(stick, stick.inkLeft))
                tallest = std::max(tallest, g.height);
            EXPECT_GE(tallest, 9 * setting.textDpi / 96) << menu->picture.describe();
            EXPECT_LE(tallest, 18 * setting.textDpi / 96) << menu->picture.describe();
            closeMenus();
        }

        // A drag by device pixels that are no whole number of grid pixels writes the grid's twips.
        const int dx = 100 * s + 1;
        const int dy = 50 * s + 1;
        dragBy(*figure, dx, dy);
        const std::string x = std::to_string((1000 + gridOffset(dx, s)) * 15);
        const std::string y = std::to_string((400 + gridOffset(dy, s)) * 15);
        EXPECT_TRUE(pollUntil(10s,
                              [&] {
                                  const std::string text = fileText(copy.settingsFile());
                                  return iniValue(text, "LOCATION", "X") == x && iniValue(text, "LOCATION", "Y") == y;
                              }))
            << "the settings after the drag:\n"
            << fileText(copy.settingsFile()) << "wanted X=" << x << ", Y=" << y;
        const auto moved = readWindow(display(), figure->id);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->left, (1000 + gridOffset(dx, s)) * s);
        EXPECT_EQ(moved->top, (400 + gridOffset(dy, s)) * s);
        stopPrograms();
    }
}

// The Linux program's overlay under a compositor is a translucent window of its own drawing.
using ScaledComposited = ScaledDesktop;

TEST_P(ScaledComposited, TranslucentOverlayShowsSquaresOfTheScaleAndTheShapedOneTheSame)
{
    constexpr int s = 2;
    const Rgb droplet{230, 230, 230};
    Compositor compositor(server(), scratchDir() / "logs");
    setResources(display(), "Xft.dpi:\t192\n");
    setFigureScale(s);
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=15000", "Y=6000"}));
    start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    std::optional<WindowState> overlay;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        for (const auto& w : allNamedWindows())
            if (w.overrideRedirect && windowDepth(display(), w.id) == 32)
                overlay = w;
        return overlay.has_value();
    })) << "no translucent overlay appeared";
    EXPECT_TRUE(overlay->left % s == 0 && overlay->top % s == 0) << describe(*overlay);

    // Many droplets in the air, held still by the about box.
    sleepFor(3s);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto aboutBox = waitForAboutBoxFrame();
    ASSERT_TRUE(aboutBox) << "no about box appeared";
    const std::vector<Rect> leftOut = {figure->bounds(), *aboutBox};
    const Rect area{0, 0, server().layout().width, server().layout().height};
    const Pixels shown = stillPixelsShowing(display(), area, droplet, leftOut);
    ASSERT_FALSE(shown.empty()) << "the squares do not stand still while the about box is open";
    ASSERT_GT(shown.size(), 12u * s * s) << "too few droplets show to tell anything";
    for (const auto& [x, y] : shown) {
        const int left = x / s * s;
        const int top = y / s * s;
        for (int dy = 0; dy < s; ++dy)
            for (int dx = 0; dx < s; ++dx)
                ASSERT_TRUE(shown.count({left + dx, top + dy}) != 0)
                    << "the droplet pixel " << x << "," << y << " is not in a whole square of " << s << " x " << s;
    }

    // Without the compositor the shaped overlay is cut to the very squares.
    ASSERT_TRUE(compositor.stop()) << "picom did not end";
    std::optional<WindowState> whole;
    ASSERT_TRUE(pollUntil(3s, [&] {
        for (const auto& w : allNamedWindows())
            if (w.bounds() == area)
                whole = w;
        return whole && !readWindow(display(), overlay->id);
    })) << "the shaped overlay did not take the translucent one's place";
    const auto shape = boundingShape(display(), whole->id);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(pixelsOf(*shape, whole->left, whole->top, area, leftOut) == shown)
        << "the shaped overlay's squares differ from those the translucent one showed";
    tapKey(display(), "Return");
}

// Three monitors in a row at scale 2 (grid pixels): a 1920 x 1080 primary and two of 1280 x 1024 to its right,
// all shown at the primary's scale. NOTE: Qt keeps each monitor's top-left corner where it is in device pixels
// and scales only the distances from it, so Qt's coordinates of the third monitor are not those of the grid;
// where the grid's are taken for Qt's, the middle monitor's mapping puts the figure and the stream there.
class ScaledMonitors : public ProgramTest {
protected:
    static constexpr int kScale = 2;
    static constexpr Rect kThird{3200 * kScale, 0, 4480 * kScale, 1024 * kScale};

    [[nodiscard]] ScreenLayout screenLayout() const override
    {
        return {4480 * kScale,
                1080 * kScale,
                {{"left", {0, 0, 1920 * kScale, 1080 * kScale}, true},
                 {"middle", {1920 * kScale, 0, 3200 * kScale, 1024 * kScale}, false},
                 {"right", kThird, false}}};
    }
};

TEST_P(ScaledMonitors, APlaceOnTheThirdMonitorIsTheSameSpotAndItsStreamCoversIt)
{
    setFigureScale(kScale);
    if (kind() == ProgramKind::Windows)
        useWindowsDpi(96 * kScale);
    else
        setResources(display(), "Xft.dpi:\t" + std::to_string(96 * kScale) + "\n");
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=58500", "Y=3000"}));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->left, 3900 * kScale);
    EXPECT_EQ(figure->top, 200 * kScale);
    std::optional<std::vector<Rect>> shape;
    pollUntil(5s, [&] {
        return (shape = boundingShape(display(), figure->id)) && *shape == scaled(figureOutline(), kScale);
    });
    EXPECT_TRUE(shape && *shape == scaled(figureOutline(), kScale)) << "the figure is not cut to its outline";
    // The Linux program's overlay covers the monitor; the Windows program's only the stream, on it.
    EXPECT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        for (const auto& w : allNamedWindows()) {
            if (kind() == ProgramKind::Linux
                    ? w.bounds() == kThird
                    : isOverlay(w) && w.left >= kThird.left && w.top >= kThird.top &&
                          w.bounds().right <= kThird.right && w.bounds().bottom <= kThird.bottom)
                return true;
        }
        return false;
    })) << "no overlay over the third monitor";
}

// The Linux program on the three monitors at scale 2. A drag on a monitor other than the primary moves the figure by
// exactly the pointer's move, and saves the grid's twips of the new place.
using LinuxOnScaledMonitors = ScaledMonitors;

TEST_P(LinuxOnScaledMonitors, OnTheThirdMonitorMovesTheFigureByThePointersMove)
{
    setFigureScale(kScale);
    setResources(display(), "Xft.dpi:\t" + std::to_string(96 * kScale) + "\n");
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=58500", "Y=3000"}));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_EQ(figure->left, 3900 * kScale);
    dragBy(*figure, -100 * kScale, 60 * kScale);
    std::optional<WindowState> moved;
    EXPECT_TRUE(pollUntil(5s,
                          [&] {
                              const auto now = figures();
                              moved = now.empty() ? std::nullopt : std::optional(now.front());
                              return moved && moved->left == 3800 * kScale && moved->top == 260 * kScale;
                          }))
        << "the figure is not where the pointer took it: " << (moved ? describe(*moved) : "gone");
    const auto stored = [&](const char* key) { return iniValue(fileText(program().settingsFile()), "LOCATION", key); };
    EXPECT_TRUE(pollUntil(5s, [&] { return stored("X") == "57000" && stored("Y") == "3900"; }))
        << fileText(program().settingsFile());
}

// A saved place across the edge of two monitors at scale 2: 10 of the figure's 18 pixels on the primary, so it is
// brought whole onto the primary, against its right edge, as on a plain screen.
TEST_P(LinuxOnScaledMonitors, APlaceAcrossTwoMonitorsComesWholeOntoTheOneThatShowsMoreOfIt)
{
    setFigureScale(kScale);
    setResources(display(), "Xft.dpi:\t" + std::to_string(96 * kScale) + "\n");
    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=28650", "Y=3000"}));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->left, (1920 - kFigureWidth) * kScale);
    EXPECT_EQ(figure->top, 200 * kScale);
}

// The about box at scale 2 stands in the middle of the screen (its frame as the window manager put it).
class ScaledAboutBox : public ProgramTest {
protected:
    [[nodiscard]] ScreenLayout screenLayout() const override
    {
        return {XServer::kScreenWidth * 2, XServer::kScreenHeight * 2, {}};
    }
};

TEST_P(ScaledAboutBox, IsCentredOnTheScreen)
{
    setFigureScale(2);
    setResources(display(), "Xft.dpi:\t192\n");
    program().writeSettings(settingsText({"[Option]", "NYOU=3"}));
    start({"10"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto box = waitForAboutBoxFrame();
    ASSERT_TRUE(box) << "no about box appeared";
    EXPECT_NEAR(box->left + box->right, XServer::kScreenWidth * 2, 4) << describe(*box);
    EXPECT_NEAR(box->top + box->bottom, XServer::kScreenHeight * 2, 4) << describe(*box);
    tapKey(display(), "Return");
}

// A DPI or scale factor far beyond any screen's: the scale is held to one at which the figure takes at most a
// quarter of the monitor's height (1080 / (4 x 49): 5), and the figure stands whole on the screen.
using AbsurdScale = ProgramTest;

TEST_P(AbsurdScale, FigureStaysWholeOnTheScreen)
{
    constexpr int kFitting = 5;
    setFigureScale(kFitting);
    struct Setting {
        const char* name;
        const char* xftDpi;
        const char* qtScaleFactor;  // nullptr: unset
    };
    std::vector<Setting> settings = {{"LogPixels 100000", nullptr, nullptr}};
    if (kind() == ProgramKind::Linux)
        settings = {{"Xft.dpi 1000000", "1000000", nullptr}, {"QT_SCALE_FACTOR=100", "96", "100"}};
    else
        useWindowsDpi(100000);
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        ProgramCopy& copy = freshCopy();
        copy.writeSettings(settingsText({"[Option]", "NYOU=3"}));
        if (setting.xftDpi != nullptr)
            setResources(display(), std::string("Xft.dpi:\t") + setting.xftDpi + "\n");
        Environment environment = baseEnvironment();
        if (setting.qtScaleFactor != nullptr)
            environment.set("QT_SCALE_FACTOR", setting.qtScaleFactor);
        copy.setEnvironment(environment);
        start(copy, {"10"});
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);
        const Rect screen{0, 0, XServer::kScreenWidth, XServer::kScreenHeight};
        EXPECT_GE(figure->left, screen.left) << describe(*figure);
        EXPECT_GE(figure->top, screen.top) << describe(*figure);
        EXPECT_LE(figure->left + figure->width, screen.right) << describe(*figure);
        EXPECT_LE(figure->top + figure->height, screen.bottom) << describe(*figure);
        stopPrograms();
    }
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(ScaledDesktop);
WIBLET_E2E_FOR_BOTH_PROGRAMS(AbsurdScale);
INSTANTIATE_TEST_SUITE_P(Programs, LinuxOnScaledMonitors, ::testing::Values(ProgramKind::Linux), programName);
INSTANTIATE_TEST_SUITE_P(Programs, ScaledAboutBox, ::testing::Values(ProgramKind::Linux), programName);
WIBLET_E2E_FOR_BOTH_PROGRAMS(ScaledMonitors);
INSTANTIATE_TEST_SUITE_P(Programs, ScaledComposited, ::testing::Values(ProgramKind::Linux), programName);

}  // namespace wiblet::e2e
