// End-to-end: what the programs ask of the window manager, and what comes of it. The pointer over the figure
// brings the program to the foreground on every entry, also back at the pixel where it last left the figure,
// whoever the user worked in meanwhile; the figure asks to be kept above other windows. And under each of the window
// managers users run (stacking, tiling, compositing, with a panel along the bottom), one start-up goes through
// what a user does: the figure at its place with nothing drawn around it, clicks beside it, above a raised window,
// the stream down to the work area's bottom, the menu, a drag saved where the figure stands, and the stick mode.
#include "program_fixture.h"

#include <algorithm>
#include <cctype>
#include <climits>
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

// --- the main checks under each window manager -------------------------------------------------------------

constexpr int kSpoutBelowTop = 32;
constexpr unsigned long kWhite = 0xFFFFFF;

// A pixel of the figure's box that its outline cuts away (nothing of the figure is drawn there).
std::optional<Point> cutAwayPixel(const WindowState& figure)
{
    for (int y = 0; y < figure.height; ++y) {
        for (int x = 0; x < figure.width; ++x) {
            const bool inside = std::any_of(figureOutline().begin(), figureOutline().end(),
                                            [&](const Rect& r) { return r.contains(x, y); });
            if (!inside)
                return Point{figure.left + x, figure.top + y};
        }
    }
    return std::nullopt;
}

// One start-up of the Linux program (or the Windows one) under a window manager, and what a user does with it
// there: the figure at its saved place and size with nothing drawn around it, a click beside its outline on the
// window beneath, the figure above that window once raised, a stream from the spout down to the work area's
// bottom and no further, the menu and the about box, a drag saved where the figure stands, and the stick mode.
class UnderWindowManager : public ProgramTest {
protected:
    void mainChecks();
};

void UnderWindowManager::mainChecks()
{
    // Without a work area announced, the floor is the screen's bottom.
    const int floor = workArea(display()).value_or(Rect{0, 0, 0, XServer::kScreenHeight}).bottom;
    // A white window of the user's around the figure's place (a tiling manager gives it the screen).
    OwnWindow backdrop(display(), Rect{800, 250, 1300, 700}, kWhite, "Backdrop");
    ASSERT_TRUE(backdrop.waitViewable(10s));

    program().writeSettings(settingsText({"[Option]", "NYOU=3", "[LOCATION]", "X=15000", "Y=6000"}));
    start({"10"});
    auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    std::vector<WindowId> ours{figure->id};  // the program's windows
    const Rect saved{1000, 400, 1000 + kFigureWidth, 400 + kFigureHeight};
    EXPECT_TRUE(pollUntil(10s,
                          [&] {
                              figure = waitForFigure();
                              return figure && figure->bounds() == saved;
                          }))
        << "the figure is not at its saved place and size: " << (figure ? describe(*figure) : "gone");
    ASSERT_TRUE(figure);

    // The stream: out of the spout, down to the floor and no further, as the screen shows it (under a compositor
    // the overlay is a translucent window of its own kind). Droplets fly left of the spout, well inside this.
    const Rect watched{500, 380, 1010, std::min(XServer::kScreenHeight, floor + 20)};
    const Rect figureBox{1000 - 3, 400 - 3, 1000 + kFigureWidth + 3, 400 + kFigureHeight + 3};
    std::optional<Rect> first;
    std::vector<Point> last;
    auto lastChange = Clock::now();
    int deepest = INT_MIN;
    const bool spent = pollUntil(
        60s,
        [&] {
            const ScreenImage screen(display(), watched);
            std::vector<Point> shown;
            Rect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            for (int y = watched.top; y < watched.bottom; ++y) {
                for (int x = watched.left; x < watched.right; ++x) {
                    if (figureBox.contains(x, y) || screen.at(x, y) != Rgb{230, 230, 230})
                        continue;
                    shown.push_back(Point{x, y});
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
            if (!shown.empty()) {
                if (!first) {
                    first = box;
                    for (const auto& w : allNamedWindows())
                        ours.push_back(w.id);  // the overlay, in whichever form the stream shows
                }
                deepest = std::max(deepest, box.bottom);
            }
            const bool same = shown.size() == last.size() &&
                              std::equal(shown.begin(), shown.end(), last.begin(),
                                         [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; });
            if (!same) {
                last = std::move(shown);
                lastChange = Clock::now();
            }
            return deepest >= floor - 60 && Clock::now() - lastChange >= 1500ms;
        },
        30ms);
    for (const auto& w : allNamedWindows())
        ours.push_back(w.id);
    EXPECT_TRUE(spent) << "the stream never came down to the floor at " << floor << "; deepest " << deepest;
    ASSERT_TRUE(first) << "no droplet was seen";
    EXPECT_GE(first->left, 1000 - 30) << "the first droplet " << describe(*first) << " is not at the spout";
    EXPECT_LE(first->right, 1000 + 2) << "the first droplet " << describe(*first) << " is not at the spout";
    EXPECT_GE(first->top, 400 + kSpoutBelowTop - 10) << "the first droplet " << describe(*first);
    EXPECT_LE(first->bottom, 400 + kSpoutBelowTop + 10) << "the first droplet " << describe(*first);
    EXPECT_LE(deepest, floor) << "the stream was drawn below the work area's bottom";

    // Nothing drawn around the figure: no frame, no shadow (the backdrop is white all around it).
    figure = waitForFigure();
    ASSERT_TRUE(figure);
    std::string drawn;
    const Rect around{figure->left - 20, figure->top - 15, figure->bounds().right + 20, figure->bounds().bottom + 15};
    EXPECT_TRUE(pollUntil(10s,
                          [&] {
                              const ScreenImage screen(display(), around);
                              drawn.clear();
                              int count = 0;
                              for (int y = around.top; y < around.bottom; ++y) {
                                  for (int x = around.left; x < around.right; ++x) {
                                      if (figure->bounds().contains(x, y) || screen.at(x, y) == Rgb{255, 255, 255})
                                          continue;
                                      if (++count <= 5)
                                          drawn += " " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                                   e2e::describe(screen.at(x, y));
                                  }
                              }
                              if (count > 5)
                                  drawn += " and " + std::to_string(count - 5) + " more";
                              return count == 0;
                          }))
        << "drawn around the figure:" << drawn;

    // A click beside the outline reaches the window beneath; raised, that window stays below the figure.
    const auto beside = cutAwayPixel(*figure);
    ASSERT_TRUE(beside);
    clickAt(display(), beside->x, beside->y);
    EXPECT_TRUE(backdrop.waitButtonPress(5s))
        << "the click at " << beside->x << "," << beside->y << " did not reach the window beneath";
    backdrop.activate();
    EXPECT_TRUE(pollUntil(5s, [&] {
        const auto now = figures();
        return !now.empty() && isStackedAbove(display(), now.front().id, backdrop.id());
    })) << "the raised window covers the figure";

    // The menu opens and closes.
    if (const auto menu = openMenu(*figure)) {
        ours.push_back(menu->window.id);
        EXPECT_EQ(menu->picture.items().size(), static_cast<std::size_t>(kMenuItems)) << menu->picture.describe();
        closeMenus();
    }

    // The about box comes and Enter closes it.
    ASSERT_TRUE(choose(*figure, MenuItem::About));
    EXPECT_TRUE(waitForAboutBoxFrame()) << "no about box";
    tapKey(display(), "Return");
    EXPECT_TRUE(pollUntil(5s, [&] { return findViewableWindows(display(), "バージョン情報").empty(); }))
        << "Enter did not close the about box";

    // A drag: the figure stands where the pointer took it, and that place is saved.
    dragBy(*figure, -200, 100);
    std::optional<WindowState> moved;
    EXPECT_TRUE(pollUntil(5s,
                          [&] {
                              const auto now = figures();
                              moved = now.empty() ? std::nullopt : std::optional(now.front());
                              return moved && moved->left == 800 && moved->top == 500;
                          }))
        << "the figure is not where the pointer took it: " << (moved ? describe(*moved) : "gone");
    ASSERT_TRUE(moved);
    const auto stored = [&](const char* key) { return iniValue(fileText(program().settingsFile()), "LOCATION", key); };
    EXPECT_TRUE(pollUntil(5s,
                          [&] {
                              return stored("X") == std::to_string(moved->left * 15) &&
                                     stored("Y") == std::to_string(moved->top * 15);
                          }))
        << "the figure stands at " << describe(*moved) << " but the settings file holds:\n"
        << fileText(program().settingsFile());

    // The stick mode: the figure stands on the foreground window's top edge.
    ASSERT_TRUE(choose(*moved, MenuItem::Stick));
    auto window = openForeignWindow(Rect{300, 500, 700, 800});
    ASSERT_TRUE(window);
    movePointer(display(), XServer::kScreenWidth - 5, 5);
    window->activate();
    std::optional<WindowState> now;
    EXPECT_TRUE(pollUntil(10s,
                          [&] {
                              const auto shown = figures();
                              const auto outer = window->outer();
                              now = shown.empty() ? std::nullopt : std::optional(shown.front());
                              return now && outer && now->left == outer->left &&
                                     now->top + kFigureHeight == outer->top + 2;
                          }))
        << "the figure does not stand on the foreground window: " << (now ? describe(*now) : "no figure");

    // Only hints the window manager takes: neither the figure nor the overlay, nor the popup menu, made it
    // complain (the about box, a dialog of the platform's, is transient for Qt's client leader as before).
    if (kind() == ProgramKind::Linux) {
        std::istringstream log(server().windowManagerLog(1 << 20));
        for (std::string line; std::getline(log, line);) {
            if (line.find("Invalid WM_TRANSIENT_FOR") == std::string::npos &&
                line.find("unmanaged net_wm_state") == std::string::npos &&
                line.find("Buggy client") == std::string::npos)
                continue;
            for (const WindowId id : ours) {
                std::ostringstream hex;
                hex << "0x" << std::hex << id;
                const std::string named = hex.str();
                const auto at = line.find(named);
                const bool names =
                    at != std::string::npos && (at + named.size() == line.size() ||
                                                !std::isxdigit(static_cast<unsigned char>(line[at + named.size()])));
                EXPECT_FALSE(names) << "the window manager says of " << named << ": " << line;
            }
        }
    }
}

#define WIBLET_E2E_UNDER(Suite, manager, ...)                                                                          \
    class Suite : public UnderWindowManager {                                                                          \
    protected:                                                                                                         \
        [[nodiscard]] WindowManagerKind windowManager() const override { return manager; }                             \
    };                                                                                                                 \
    TEST_P(Suite, FigureStreamMenuDragAndStickModeAsEverywhere)                                                        \
    {                                                                                                                  \
        mainChecks();                                                                                                  \
    }                                                                                                                  \
    INSTANTIATE_TEST_SUITE_P(Programs, Suite, ::testing::Values(__VA_ARGS__), programName)

using enum ProgramKind;
WIBLET_E2E_UNDER(UnderOpenbox, WindowManagerKind::Openbox, Linux);
WIBLET_E2E_UNDER(UnderOpenboxWithTint2, WindowManagerKind::OpenboxWithTint2, Linux);
WIBLET_E2E_UNDER(UnderI3, WindowManagerKind::I3, Linux);
WIBLET_E2E_UNDER(UnderXfwm4, WindowManagerKind::Xfwm4, Linux);
WIBLET_E2E_UNDER(UnderXfwm4Composited, WindowManagerKind::Xfwm4Composited, Linux, Windows);
WIBLET_E2E_UNDER(UnderKwinX11, WindowManagerKind::KwinX11, Linux);
WIBLET_E2E_UNDER(UnderMutter, WindowManagerKind::Mutter, Linux);
WIBLET_E2E_UNDER(UnderFluxbox, WindowManagerKind::Fluxbox, Linux);
WIBLET_E2E_UNDER(UnderIcewm, WindowManagerKind::Icewm, Linux);

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(WindowManager);

}  // namespace wiblet::e2e
