// End-to-end: the popup menu on the real programs. Where it opens, its items in their order and the check
// marks the settings file asks for, its Japanese captions, and what its commands do: the amount, exit and the
// about box.
#include "program_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace wiblet::e2e {
namespace {

using Kind = MenuRow::Kind;

const std::vector<Kind> kMenuRows = {Kind::Item, Kind::Separator, Kind::Item, Kind::Separator,
                                     Kind::Item, Kind::Separator, Kind::Item};
const std::vector<Kind> kAmountRows = {Kind::Item, Kind::Item, Kind::Item};

std::vector<Kind> kinds(const MenuPicture& picture)
{
    std::vector<Kind> out;
    for (const auto& r : picture.rows())
        out.push_back(r.kind);
    return out;
}

// The ink of the check mark column of an item: left of where the captions begin.
int checkColumnInk(const OpenMenu& menu, const MenuRow& row, int captionOffset)
{
    return menu.picture.inkIn({menu.window.left, row.top, menu.window.left + captionOffset - 2, row.bottom});
}

// Where the captions begin, from the menu's left edge: the about item never carries a check mark.
int captionOffset(const OpenMenu& menu)
{
    return menu.picture.items()[static_cast<std::size_t>(MenuItem::About)].inkLeft - menu.window.left;
}

using Menu = ProgramTest;

TEST_P(Menu, OpensAtThePointerWithItsItemsInOrderAndTheStoredCheckMarks)
{
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::vector<std::string> arguments;
        bool stick;
        int amount;  // the checked amount item, or -1 for none
    };
    const std::vector<Case> cases = {
        {"stick on, little", {"[WATCH]", "FIX=TRUE", "[Option]", "NYOU=0"}, {}, true, 0},
        {"stick off, much", {"[WATCH]", "FIX=FALSE", "[Option]", "NYOU=2"}, {}, false, 2},
        {"the command line's count", {"[Option]", "NYOU=7"}, {"120"}, false, -1},
    };
    struct Seen {
        int stickInk = 0;
        std::vector<int> amountInk;
    };
    std::vector<Seen> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy& copy = freshCopy();
        const std::string settings = settingsText(c.settings);
        copy.writeSettings(settings);
        start(copy, c.arguments);
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);

        const Point pointer = visiblePixel(*figure);
        const auto menu = openMenu(*figure);
        ASSERT_TRUE(menu);
        EXPECT_LE(std::abs(menu->window.left - pointer.x), 2) << describe(menu->window);
        EXPECT_LE(std::abs(menu->window.top - pointer.y), 2) << describe(menu->window);
        ASSERT_EQ(kinds(menu->picture), kMenuRows) << menu->picture.describe();

        const auto amountMenu = openAmountMenu(*menu);
        ASSERT_TRUE(amountMenu);
        ASSERT_EQ(kinds(amountMenu->picture), kAmountRows) << amountMenu->picture.describe();
        const MenuRow& amountRow = menu->picture.items()[static_cast<std::size_t>(MenuItem::Amount)];
        EXPECT_GE(amountMenu->window.left, menu->window.bounds().right - 8) << "the submenu is not beside the menu";
        EXPECT_LE(std::abs(amountMenu->window.top - amountRow.top), 12) << "the submenu is not beside its item";

        Seen s;
        const int offset = captionOffset(*menu);
        s.stickInk = checkColumnInk(*menu, menu->picture.items().front(), offset);
        for (const auto& row : amountMenu->picture.items())
            s.amountInk.push_back(checkColumnInk(*amountMenu, row, offset));
        seen.push_back(s);

        // The amount items: the checked one has a mark, the others look alike.
        const auto& ink = s.amountInk;
        for (int k = 0; k < kAmountItems; ++k) {
            for (int other = 0; other < kAmountItems; ++other) {
                if (k == other || other == c.amount)
                    continue;
                if (k == c.amount) {
                    EXPECT_GT(ink[k], ink[other] + 3) << "amount item " << k << " shows no check mark\n"
                                                      << amountMenu->picture.describe();
                } else {
                    EXPECT_LE(std::abs(ink[k] - ink[other]), 2)
                        << "amount items " << k << " and " << other << " differ\n"
                        << amountMenu->picture.describe();
                }
            }
        }

        closeMenus();
        EXPECT_TRUE(pollUntil(5s, [&] { return !readWindow(display(), menu->window.id); })) << "the menu stays open";
        stopPrograms();
        EXPECT_EQ(fileText(copy.settingsFile()), settings) << "opening the menu changed the settings file";
    }
    ASSERT_EQ(seen.size(), cases.size());
    EXPECT_GT(seen[0].stickInk, seen[1].stickInk + 3) << "the stick item shows no check mark with FIX=TRUE";
    EXPECT_LE(std::abs(seen[2].stickInk - seen[1].stickInk), 2) << "the stick item's mark differs when it is off";
}

TEST_P(Menu, CaptionsAreDrawnInJapaneseGlyphs)
{
    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto menu = openMenu(*figure);
    ASSERT_TRUE(menu);
    ASSERT_EQ(kinds(menu->picture), kMenuRows) << menu->picture.describe();

    // Missing glyphs show as blank space, as boxes or as question marks: all alike. Real captions give
    // glyphs of many shapes, with the ink of a full-width glyph each.
    const int offset = captionOffset(*menu);
    const std::vector<int> characters = {14, 1, 7, 2};  // アクティブウィンドウに張り付く, 量, バージョン情報, 終了
    std::vector<Glyph> all;
    const auto items = menu->picture.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto glyphs = menu->picture.captionGlyphs(items[i], menu->window.left + offset - 1);
        int ink = 0;
        for (const auto& g : glyphs)
            ink += static_cast<int>(std::count(g.ink.begin(), g.ink.end(), true));
        EXPECT_GE(ink, 15 * characters[i]) << "item " << i << " shows too little of its caption\n"
                                           << menu->picture.describe();
        all.insert(all.end(), glyphs.begin(), glyphs.end());
    }
    EXPECT_GE(distinctGlyphs(all), 12) << "the captions are drawn in too few distinct shapes\n"
                                       << menu->picture.describe();

    const auto amountMenu = openAmountMenu(*menu);
    ASSERT_TRUE(amountMenu);
    ASSERT_EQ(kinds(amountMenu->picture), kAmountRows) << amountMenu->picture.describe();
    std::vector<Glyph> amounts;  // 少 並 多: one glyph each, each unlike the others
    for (const auto& row : amountMenu->picture.items()) {
        const auto glyphs = amountMenu->picture.captionGlyphs(row, amountMenu->window.left + offset - 1);
        ASSERT_FALSE(glyphs.empty()) << amountMenu->picture.describe();
        amounts.push_back(*std::max_element(glyphs.begin(), glyphs.end(),
                                            [](const Glyph& a, const Glyph& b) { return a.width < b.width; }));
        EXPECT_GE(std::count(amounts.back().ink.begin(), amounts.back().ink.end(), true), 20)
            << amountMenu->picture.describe();
    }
    EXPECT_EQ(distinctGlyphs(amounts), kAmountItems) << amountMenu->picture.describe();
    closeMenus();
}

TEST_P(Menu, ExitEndsTheProgramAndLeavesTheSettingsAsTheyWere)
{
    const std::string settings =
        settingsText({"[Option]", "NYOU=1", "[WATCH]", "FIX=FALSE", "[LOCATION]", "X=3000", "Y=4500"});
    program().writeSettings(settings);
    ChildProcess& process = start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(choose(*figure, MenuItem::Exit));
    const auto status = process.waitExit(startupDeadline(kind()));
    ASSERT_TRUE(status) << "the program still runs after 終了";
    EXPECT_TRUE(status->exited() && status->code() == 0) << status->describe();
    EXPECT_EQ(fileText(program().settingsFile()), settings) << "exit changed the settings file";
}

TEST_P(Menu, AboutBoxHoldsTheStreamUntilEnterClosesIt)
{
    // A long stream, so that it is still falling while the box is open.
    program().writeSettings(settingsText({"[Option]", "NYOU=3"}));
    ChildProcess& process = start({"150"});
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto overlay = waitForOverlay(startupDeadline(kind()));
    ASSERT_TRUE(overlay) << "no overlay appeared";
    const auto shape = [&] { return overlayOutline(*overlay).value_or(std::vector<Rect>{}); };
    const auto changes = [&](Clock::duration within) {
        const auto first = shape();
        return pollUntil(within, [&] { return shape() != first; });
    };
    ASSERT_TRUE(changes(3s)) << "the stream does not fall before the box opens";

    ASSERT_TRUE(choose(*figure, MenuItem::About));
    std::vector<WindowState> box;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        return !(box = findViewableWindows(display(), "バージョン情報")).empty();
    })) << "no about box appeared";
    sleepFor(300ms);  // a frame that was under way when the box came has ended by now
    EXPECT_FALSE(changes(2s)) << "the stream moves while the about box is open";

    tapKey(display(), "Return");
    EXPECT_TRUE(pollUntil(5s, [&] { return findViewableWindows(display(), "バージョン情報").empty(); }))
        << "Enter did not close the about box";
    EXPECT_TRUE(changes(3s)) << "the stream stands still after the box closed";
    EXPECT_TRUE(process.running());
    EXPECT_EQ(figures().size(), 1u);
}

TEST_P(Menu, MuchIsWrittenAndTheStreamAfterTheNextDragHas150Droplets)
{
    // A short stream from the command line at first.
    const auto figure = startShortStreamAt1000x400();
    ASSERT_TRUE(figure);

    ASSERT_TRUE(chooseAmount(*figure, AmountItem::Much));
    const auto stored = [&](const char* section, const char* key) {
        return iniValue(fileText(program().settingsFile()), section, key);
    };
    EXPECT_TRUE(pollUntil(5s, [&] { return stored("Option", "NYOU") == "2"; })) << "settings file:\n"
                                                                                << fileText(program().settingsFile());
    EXPECT_EQ(stored("LOCATION", "X"), "15000") << "choosing an amount wrote the place";

    const auto before = overlays();
    const ShapeRecorder recorder(server().displayName());
    dragBy(*figure, -300, 100);
    EXPECT_TRUE(pollUntil(5s, [&] {
        const auto now = figures();
        return !now.empty() && now.front().left == 700 && now.front().top == 500;
    })) << "the figure did not follow the pointer";
    ASSERT_TRUE(pollUntil(5s, [&] { return stored("LOCATION", "X") == "10500" && stored("LOCATION", "Y") == "7500"; }))
        << "the drag did not write the new place:\n"
        << fileText(program().settingsFile());

    std::optional<WindowState> stream;
    ASSERT_TRUE(pollUntil(startupDeadline(kind()), [&] {
        for (const auto& o : overlays()) {
            if (before.empty() || o.id != before.front().id)
                stream = o;
        }
        return stream.has_value();
    })) << "no new stream after the drag";
    // Every frame moves every shown droplet, so each frame is a new outline: 150 droplets from here make
    // 554 outlines from the first to the last, 80 would make 345 and 40 would make 229.
    std::size_t outlines = 0;
    auto lastChange = Clock::now();
    pollUntil(
        180s,
        [&] {
            const std::size_t now = recorder.changesOf(stream->id).size();
            if (now != outlines) {
                outlines = now;
                lastChange = Clock::now();
            }
            // The stream is spent once its outline has stood still for a while; a loaded machine can
            // hold a frame back for seconds, so the while is generous.
            return Clock::now() - lastChange > 8s;
        },
        100ms);
    EXPECT_GE(outlines, 480u) << "the stream after the drag is shorter than one of 150 droplets";
    EXPECT_LE(outlines, 640u) << "the stream after the drag is longer than one of 150 droplets";
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(Menu);

}  // namespace wiblet::e2e
