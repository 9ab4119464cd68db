// End-to-end: what the programs ask of the window manager, and what comes of it. The pointer over the figure
// brings the program to the foreground on every entry, also back at the pixel where it last left the figure,
// whoever the user worked in meanwhile; the figure asks to be kept above other windows.
#include "program_fixture.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace wiblet::e2e {
namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out.empty() ? "(none)" : out;
}

std::string describe(const std::vector<ActivationRequest>& requests)
{
    std::ostringstream out;
    for (const auto& r : requests)
        out << " window 0x" << std::hex << r.window << std::dec << " source " << r.source;
    return requests.empty() ? " none" : out.str();
}

using WindowManager = ProgramTest;

TEST_P(WindowManager, EveryEntryOfThePointerOnTheFigureBringsTheProgramToTheForeground)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    movePointer(display(), XServer::kScreenWidth - 5, 5);  // off every window
    // The user's window, away from the figure (which stands in the middle of the screen).
    auto mine = openForeignWindow(Rect{300, 500, 700, 800});
    ASSERT_TRUE(mine);
    const Point onFigure = visiblePixel(*figure);
    std::optional<std::string> foreground;
    // Asks the window manager to activate a window until the program under test has it in the foreground.
    // NOTE: Wine hears of the window manager's focus a moment late, so a focus given just before (to a window
    // that was just mapped) can still land after this request and undo it; asking again settles it.
    const auto bringToFront = [&](const std::function<void()>& activate, const std::string& caption) {
        return pollUntil(15s, [&] {
            activate();
            return pollUntil(2s, [&] { return (foreground = mine->foregroundCaption()) == caption; });
        });
    };
    // The program in the foreground to begin with: each user's activation below is then a change that can be
    // waited for, so that none comes late, after the pointer.
    ASSERT_TRUE(bringToFront([&] { activateWindow(display(), figure->id); }, "Wiblet"))
        << "the window manager did not activate the figure: " << foreground.value_or("(not known)");

    for (const char* entry : {"first entry", "back at the pixel where it left", "and once more"}) {
        SCOPED_TRACE(entry);
        // The user works in their own window; the pointer rests on it.
        movePointer(display(), 500, 650);
        ASSERT_TRUE(bringToFront([&] { mine->activate(); }, "Foreign window"))
            << "the user's window did not come to the foreground: " << foreground.value_or("(not known)");

        ActivationRequestWatch watch(server().displayName());
        movePointer(display(), onFigure.x, onFigure.y);
        EXPECT_TRUE(pollUntil(5s, [&] { return (foreground = mine->foregroundCaption()) == "Wiblet"; }))
            << "the pointer on the figure left " << foreground.value_or("(not known)") << " in the foreground";
        // NOTE: the Windows program's SetForegroundWindow stays inside Wine for a window the window manager
        // manages (nothing of it reaches the X server), so there only Wine's own foreground tells.
        if (kind() == ProgramKind::Linux) {
            // On the user's behalf: window managers may refuse an application's own request (source 1), or
            // only mark the window urgent, while the user works in another program.
            const auto requests = watch.requests();
            const bool asked = !requests.empty() && std::all_of(requests.begin(), requests.end(), [&](const auto& r) {
                return r.window == figure->id && r.source == 2;
            });
            EXPECT_TRUE(asked) << "activation requests:" << describe(requests);
        }
    }
}

TEST_P(WindowManager, FigureAsksToBeKeptAboveOtherWindows)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    std::vector<std::string> states;
    const auto keptAbove = [&] {
        states = windowStates(display(), figure->id);
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
    };
    EXPECT_TRUE(pollUntil(5s, keptAbove)) << "the figure's states: " << joined(states);
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(WindowManager);

}  // namespace wiblet::e2e
