// End-to-end: dragging the figure on the real programs. The window follows the pointer, the stream goes on
// during the drag, the new place is saved in twips and a new stream starts there, and the next start puts the
// figure at the saved place.
#include "program_fixture.h"

namespace wiblet::e2e {
namespace {

constexpr int kSpoutBelowTop = 32;

using Drag = ProgramTest;

TEST_P(Drag, MovesTheFigureByThePointersOffsetSavesThePlaceAndStartsANewStreamThere)
{
    // A short stream, so that droplets fall during the drag.
    const auto figure = startShortStreamAt1000x400();
    ASSERT_TRUE(figure);
    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";

    const ShapeRecorder recorder(server().displayName());
    const auto times = dragBy(*figure, -300, 100);

    std::optional<WindowState> moved;
    EXPECT_TRUE(pollUntil(5s,
                          [&] {
                              const auto now = figures();
                              moved = now.empty() ? std::nullopt : std::optional(now.front());
                              return moved && moved->left == 700 && moved->top == 500;
                          }))
        << "the figure is not where the pointer took it: " << (moved ? describe(*moved) : "gone");

    // The stream went on while the button was down.
    int duringDrag = 0;
    for (const auto& change : recorder.changesOf(overlay->id))
        duringDrag += change.seen > times.pressed + 200ms && change.seen < times.released ? 1 : 0;
    EXPECT_GE(duringDrag, 5) << "the droplets stood still during the drag";

    const auto stored = [&](const char* key) { return iniValue(fileText(program().settingsFile()), "LOCATION", key); };
    EXPECT_TRUE(pollUntil(5s, [&] { return stored("X") == "10500" && stored("Y") == "7500"; }))
        << "settings file:\n"
        << fileText(program().settingsFile());
    EXPECT_EQ(iniValue(fileText(program().settingsFile()), "Option", "NYOU"), "3");

    // A new stream, from the new spout: its first outlines hold the droplets that have just come out there.
    std::optional<WindowState> stream;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        for (const auto& o : overlays()) {
            if (o.id != overlay->id)
                stream = o;
        }
        return stream.has_value();
    })) << "no new stream after the drag";
    EXPECT_FALSE(readWindow(display(), overlay->id)) << "the old stream is still shown";
    expectStreamComesOutAt(recorder, *stream, 700, 500 + kSpoutBelowTop);

    stopPrograms();
    start();
    const auto again = waitForFigure();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, 700);
    EXPECT_EQ(again->top, 500);
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(Drag);

}  // namespace wiblet::e2e
