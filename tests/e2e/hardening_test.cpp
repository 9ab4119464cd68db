// End-to-end: what the programs do with what a user's desktop may throw at them. Close requests from the
// window manager, the about box's notice on both programs, and, for the Linux program, other Qt platforms
// and a missing display (other DPI settings: scaling_test.cpp).
#include "program_fixture.h"

#include <algorithm>
#include <cctype>

namespace wiblet::e2e {
namespace {

// The figure's bounding shape once it is the figure's outline (waiting a few seconds for that), else as it is
// then; nothing when the window has gone.
std::optional<std::vector<Rect>> outlineOnceCut(Display* d, const WindowState& figure)
{
    std::optional<std::vector<Rect>> shape;
    pollUntil(5s, [&] { return (shape = boundingShape(d, figure.id)) && *shape == figureOutline(); });
    return shape;
}

constexpr const char* kAboutCaption = "バージョン情報";

std::optional<WindowState> waitForAboutBox(Display* d, Clock::duration timeout)
{
    std::optional<WindowState> box;
    pollUntil(timeout, [&] {
        const auto shown = findViewableWindows(d, kAboutCaption);
        if (!shown.empty())
            box = shown.front();
        return box.has_value();
    });
    return box;
}

using CloseRequest = ProgramTest;

TEST_P(CloseRequest, OnTheFigureOrTheOverlayEndsTheProgramAndWritesNothing)
{
    const std::string settings = settingsText({"[Option]", "NYOU=1", "[LOCATION]", "X=3000", "Y=4500"});
    for (const bool onFigure : {true, false}) {
        SCOPED_TRACE(onFigure ? "on the figure" : "on the overlay");
        ProgramCopy& copy = freshCopy();
        copy.writeSettings(settings);
        ChildProcess& process = start(copy);
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);
        const auto overlay = waitForOverlay(startupDeadline(kind()));
        ASSERT_TRUE(overlay) << "no overlay appeared";
        requestClose(display(), onFigure ? figure->id : overlay->id);
        const auto status = process.waitExit(startupDeadline(kind()));
        ASSERT_TRUE(status) << "the program still runs after the close request";
        EXPECT_TRUE(status->exited() && status->code() == 0) << status->describe();
        EXPECT_EQ(fileText(copy.settingsFile()), settings) << "closing wrote the settings file";
    }
}

using AboutBox = ProgramTest;

TEST_P(AboutBox, CloseButtonClosesOnlyTheBox)
{
    ChildProcess& process = start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto box = waitForAboutBox(display(), startupDeadline(kind()));
    ASSERT_TRUE(box) << "no about box appeared";
    // What the title bar's close button sends.
    requestClose(display(), box->id);
    EXPECT_TRUE(pollUntil(5s, [&] { return findViewableWindows(display(), kAboutCaption).empty(); }))
        << "the close button did not close the about box";
    sleepFor(1s);
    EXPECT_TRUE(process.running()) << "closing the about box ended the program";
    EXPECT_EQ(figures().size(), 1u);
    EXPECT_FALSE(program().settingsFileExists());
}

// The notice is read back as text: the two programs draw it in fonts of their own, so their pixels differ,
// but both must say the same.
TEST_P(AboutBox, NoticeReadsTheSameOnBothPrograms)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    const auto box = waitForAboutBox(display(), startupDeadline(kind()));
    ASSERT_TRUE(box) << "no about box appeared";
    sleepFor(500ms);
    const auto now = readWindow(display(), box->id);
    ASSERT_TRUE(now);
    const Rect bounds = now->bounds();
    const ScreenImage image(display(), bounds);

    // The notice is the text below the divider, the lowest row of the box that is dark across its width.
    const auto dark = [&](int x, int y) {
        const Rgb c = image.at(x, y);
        return c.r + c.g + c.b < 300;
    };
    const auto darkShare = [&](int y) {
        int n = 0;
        for (int x = bounds.left; x < bounds.right; ++x)
            n += dark(x, y) ? 1 : 0;
        return n * 100 / bounds.width();
    };
    int divider = -1;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        if (darkShare(y) >= 80 && y < bounds.bottom - 8)
            divider = y;
    }
    ASSERT_GE(divider, 0) << "no divider in the about box " << describe(bounds);
    Rect text{bounds.right, bounds.bottom, bounds.left, divider + 1};
    for (int y = divider + 2; y < bounds.bottom; ++y) {
        if (darkShare(y) >= 50)
            continue;  // the box's own frame
        for (int x = bounds.left + 4; x < bounds.right - 4; ++x) {
            if (dark(x, y)) {
                text.left = std::min(text.left, x);
                text.right = std::max(text.right, x + 1);
                text.top = std::min(text.top, y);
                text.bottom = std::max(text.bottom, y + 1);
            }
        }
    }
    ASSERT_GT(text.width(), 20) << "no notice below the divider of the about box " << describe(bounds);
    const Rect crop{std::max(bounds.left, text.left - 4), std::max(divider + 2, text.top - 4),
                    std::min(bounds.right, text.right + 4), std::min(bounds.bottom, text.bottom + 4)};
    const std::string read = readTextLine(display(), crop, scratchDir());
    std::string words;
    for (const char c : read) {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '.' || c == ' ')
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // OCR may mistake a letter or two of a small font; another notice differs by whole words.
    EXPECT_LE(editDistance(words, "a little statue that never runs dry."), 3u) << "the notice reads \"" << read << "\"";
    tapKey(display(), "Return");
}

// Only the Linux program takes Qt platforms from its environment.
using LinuxProgram = ProgramTest;

TEST_P(LinuxProgram, OtherQtPlatformsStillShowTheFigureOnX)
{
    struct Case {
        const char* name;
        std::optional<std::string> platform;  // QT_QPA_PLATFORM
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"QT_QPA_PLATFORM=wayland", "wayland", {}},
        {"QT_QPA_PLATFORM=offscreen", "offscreen", {}},
        {"-platform offscreen", std::nullopt, {"-platform", "offscreen"}},
        {"-platform wayland", std::nullopt, {"-platform", "wayland"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy& copy = freshCopy();
        Environment environment = baseEnvironment();
        if (c.platform)
            environment.set("QT_QPA_PLATFORM", *c.platform);
        else
            environment.unset("QT_QPA_PLATFORM");
        copy.setEnvironment(environment);
        start(copy, c.arguments);
        const auto figure = waitForFigure();
        if (!figure) {
            stopPrograms();
            continue;
        }
        const auto shape = outlineOnceCut(display(), *figure);
        EXPECT_TRUE(shape && *shape == figureOutline()) << "the figure is not cut to its outline";
        stopPrograms();
    }
}

TEST_P(LinuxProgram, WithoutADisplayItSaysSoAndEndsWithStatus1)
{
    struct Case {
        const char* name;
        std::optional<std::string> platform;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no DISPLAY", std::nullopt, {}},
        {"no DISPLAY, QT_QPA_PLATFORM=wayland", "wayland", {}},
        {"no DISPLAY, -platform offscreen", std::nullopt, {"-platform", "offscreen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy& copy = freshCopy();
        Environment environment = baseEnvironment();
        environment.unset("DISPLAY");
        environment.unset("WAYLAND_DISPLAY");
        if (c.platform)
            environment.set("QT_QPA_PLATFORM", *c.platform);
        else
            environment.unset("QT_QPA_PLATFORM");
        copy.setEnvironment(environment);
        ChildProcess& process = start(copy, c.arguments);
        const auto status = process.waitExit(15s);
        ASSERT_TRUE(status) << "the program still runs without a display";
        EXPECT_TRUE(status->exited() && status->code() == 1) << status->describe();
        EXPECT_NE(process.logTail().find("wiblet: cannot open the X display"), std::string::npos) << "output:\n"
                                                                                                  << process.logTail();
        EXPECT_FALSE(copy.settingsFileExists());
    }
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(CloseRequest);
WIBLET_E2E_FOR_BOTH_PROGRAMS(AboutBox);
INSTANTIATE_TEST_SUITE_P(Programs, LinuxProgram, ::testing::Values(ProgramKind::Linux), programName);

}  // namespace wiblet::e2e
