// The commands on the simulated desktop: the popup menu and its options, the mouse on the figure,
// the stick mode, closing, and everything that may now run nested inside something else.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_names.h"
#include "sim_fixture.h"

namespace wiblet::test {
namespace {

// Each helper installs its answer on the desktop before the press, because the menu or the move
// loop runs inside press() and asks for the answer there. The answer is taken away again
// afterwards, so that a later press in the same test does not reuse it.
class CommandsTest : public SimTest {
protected:
    // Opens the menu with a right press on the figure and chooses the item with that caption.
    bool choose(const std::string& caption)
    {
        desktop->answerPopup = [caption](const std::vector<forms::MenuEntry>& menu) {
            const int command = commandOf(menu, caption);
            // A caption that is not in the menu gives 0. The failure is recorded here, and the 0
            // still goes back so that the press can finish.
            EXPECT_NE(command, 0) << "no item " << caption;
            return command;
        };
        // runs() tells whether the program is still running afterwards. It is false for the exit
        // item, so the tests of the other items assert true.
        const bool running = runs([&] { desktop->press(figureId(), forms::kRightButton); });
        desktop->answerPopup = nullptr;
        return running;
    }
    [[nodiscard]] int checkedAmount() const
    {
        // Stays -1 when no amount is checked, which is a valid state: a stored index of 7 leads to
        // it.
        int checked = -1;
        for (int i = 0; i < 3; ++i) {
            if (system->menu.amountItem(i).isChecked()) {
                EXPECT_EQ(checked, -1) << "two amounts carry the check mark";
                checked = i;
            }
        }
        return checked;
    }
    // A left drag that moves the figure to the place in pixels inside the move loop.
    void dragTo(int left, int top)
    {
        // Moves the figure from within the move loop, as a user's drag would. The place is the
        // window's corner in pixels, while the settings hold 15 units a pixel.
        desktop->answerDrag = [this, left, top](forms::WindowId window) { desktop->userMove(window, left, top); };
        desktop->press(figureId(), forms::kLeftButton);
        desktop->answerDrag = nullptr;
    }
};

// --- the menu ------------------------------------------------------------------------------------

TEST_F(CommandsTest, MenuHasItsItemsInOrder)
{
    ASSERT_TRUE(startUp());
    ASSERT_TRUE(choose("少"));  // shows it (and chooses what is already in force)
    // Stops the test if no menu or a second one was shown, as the next line takes the first entry.
    ASSERT_EQ(desktop->menusShown().size(), 1U);
    const std::vector<forms::MenuEntry>& menu = desktop->menusShown()[0];
    std::vector<std::string> captions;
    for (const forms::MenuEntry& e : menu) {
        captions.push_back(e.separator ? "-" : e.caption);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"アクティブウィンドウに張り付く", "-", "量", "-", "バージョン情報",
                                                  "-", "終了"}));
    // Entry 2 is the one with the amounts. The size must hold before the three items are indexed.
    ASSERT_EQ(menu[2].submenu.size(), 3U);
    EXPECT_EQ(menu[2].submenu[0].caption, "少");
    EXPECT_EQ(menu[2].submenu[1].caption, "並");
    EXPECT_EQ(menu[2].submenu[2].caption, "多");
    EXPECT_EQ(menu[2].command, 0);  // opens the submenu, chooses nothing
    // With no settings file the first amount is in force and the stick mode is off, so this is the
    // only check mark expected among the two.
    EXPECT_TRUE(menu[2].submenu[0].checked);
    EXPECT_FALSE(menu[0].checked);
}

// The amount and the number of falling droplets are separate columns because they can differ: with
// index 7 and no command line the amount is 0, yet 80 droplets fall.
struct RestoreCase {
    const char* name;
    std::optional<std::string> nyou;  // nothing: no such key
    std::string command;
    int checked;  // -1: none
    std::int32_t amount;
    std::int32_t droplets;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreTest : public CommandsTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, AmountComesFromTheStoredIndexElseTheCommandLine)
{
    const RestoreCase& c = GetParam();
    // Tells a missing file from a key without a value. Both are expected to give the first amount,
    // and neither lets the command line in.
    if (c.nyou) {
        writeIni("[Option]\r\nNYOU=" + *c.nyou + "\r\n");
    }
    // Has to be set before startUp(), which is where the amount and the first stream are decided.
    config.commandLine = c.command;
    ASSERT_TRUE(startUp());
    EXPECT_EQ(checkedAmount(), c.checked);
    EXPECT_EQ(system->counts.amount(), c.amount);
    EXPECT_EQ(system->counts.falling(), c.droplets);
}

// Indices 0, 1 and 2 stand for 40, 80 and 150 and win over the command line: index 2 with "120"
// still gives 150. Any other number, such as 7 or 1.5, leaves the items unchecked and takes the
// amount from the command line. When that yields nothing above zero, as with "-5" or "abc", the
// amount keeps the value, -5 or 0, but the stream has 80 droplets.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"NoFile", std::nullopt, "", 0, 40, 40}, RestoreCase{"NoFile120", std::nullopt, "120", 0, 40, 40},
        RestoreCase{"Zero", "0", "", 0, 40, 40}, RestoreCase{"One", "1", "", 1, 80, 80},
        RestoreCase{"Two", "2", "120", 2, 150, 150}, RestoreCase{"OnePointZero", "1.0", "", 1, 80, 80},
        RestoreCase{"OnePointFive", "1.5", "", -1, 0, 80}, RestoreCase{"OnePointFive120", "1.5", "120", -1, 120, 120},
        RestoreCase{"Seven", "7", "", -1, 0, 80}, RestoreCase{"Seven120", "7", "120", -1, 120, 120},
        RestoreCase{"SevenMinus5", "7", "-5", -1, -5, 80}, RestoreCase{"SevenLetters", "7", "abc", -1, 0, 80},
        RestoreCase{"Empty", "", "", 0, 40, 40}, RestoreCase{"Empty120", "", "120", 0, 40, 40}),
    test_support::byCaseName);

TEST_F(CommandsTest, StickModeIsOnOnlyForExactlyTrue)
{
    // Blanks around the word are ignored, but the case and the length are not: "True" and "TRUEX"
    // leave the mode off.
    const std::vector<std::pair<std::string, bool>> cases = {{"TRUE", true},  {"  TRUE  ", true}, {"true", false},
                                                             {"True", false}, {"FALSE", false},   {"", false},
                                                             {"TRUEX", false}};
    for (const auto& [text, on] : cases) {
        writeIni("[WATCH]\r\nFIX=" + text + "\r\n");
        // The old program is taken down before make() builds the next one, which then reads the
        // file just written.
        system.reset();
        make();
        ASSERT_TRUE(startUp());
        EXPECT_EQ(system->menu.isStickModeOn(), on) << '"' << text << '"';
    }
}

TEST_F(CommandsTest, AmountItemsWriteTheirIndexAndSetTheAmountButLeaveTheStream)
{
    ASSERT_TRUE(startUp());
    ASSERT_EQ(system->counts.falling(), 40);
    // The start-up stream of 40 is falling by now. Choosing 150 changes the amount and the file,
    // while the 40 droplets must stay.
    ASSERT_TRUE(choose("多"));
    EXPECT_EQ(readIni(), "[Option]\r\nNYOU=2\r\n");
    EXPECT_EQ(checkedAmount(), 2);
    EXPECT_EQ(system->counts.amount(), 150);
    EXPECT_EQ(system->overlay.droplets().size(), 40U);  // the falling stream is not touched

    // The same amount again repeats every step; nothing toggles.
    std::filesystem::remove(iniPath());
    // The file was removed just before, so finding it again proves that choosing the amount
    // already in force still writes.
    ASSERT_TRUE(choose("多"));
    EXPECT_EQ(readIni(), "[Option]\r\nNYOU=2\r\n");
    EXPECT_EQ(checkedAmount(), 2);

    ASSERT_TRUE(choose("並"));
    EXPECT_EQ(readIni(), "[Option]\r\nNYOU=1\r\n");
    EXPECT_EQ(checkedAmount(), 1);
    EXPECT_EQ(system->counts.amount(), 80);

    // The next drag's stream has the new amount.
    desktop->press(figureId(), forms::kLeftButton);
    // A left press ends in a new stream, and only that one is built with the amount chosen from
    // the menu.
    EXPECT_EQ(system->overlay.droplets().size(), 80U);
}

TEST_F(CommandsTest, StickItemTogglesAndWritesEachTime)
{
    ASSERT_TRUE(startUp());
    ASSERT_TRUE(choose("アクティブウィンドウに張り付く"));
    EXPECT_TRUE(system->menu.isStickModeOn());
    EXPECT_EQ(readIni(), "[WATCH]\r\nFIX=TRUE\r\n");
    ASSERT_TRUE(choose("アクティブウィンドウに張り付く"));
    EXPECT_FALSE(system->menu.isStickModeOn());
    EXPECT_EQ(readIni(), "[WATCH]\r\nFIX=FALSE\r\n");
    // Switching the mode does not itself move the figure; it is still at the place it took at
    // start-up without a saved location.
    EXPECT_EQ(figureRect(), (forms::Rect{951, 515, 969, 564}));  // nothing moved
}

TEST_F(CommandsTest, ExitEndsWithStatusZeroAndWritesNothing)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    // Kept from before the exit, so that the window can still be looked up once the program has
    // ended.
    const forms::WindowId figure = figureId();
    dragTo(300, 300);
    const std::string saved = readIni();
    // Moves the figure without a press, so its place no longer matches the file. A save on exit
    // would turn the stored 4500 (300 pixels) into 6000 and be noticed below.
    desktop->userMove(figure, 400, 400);
    EXPECT_FALSE(choose("終了"));
    // Compares an optional, so a program that never ended fails here just like one that ended with
    // another status.
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(desktop->window(figure).destroyed);
    EXPECT_EQ(readIni(), saved);
}

TEST_F(CommandsTest, AboutItemShowsTheBoxAndTheStreamWaits)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    frames(40);
    // The number of outlines set on the overlay serves as the measure of whether the stream is
    // being drawn.
    const std::size_t outlines = desktop->window(overlayId()).outlines.size();
    bool shown = false;
    // Runs while the box is open. Time goes on for 20 frames in here, but no outline may be added,
    // which shows the stream is held and not merely slow.
    desktop->answerDialog = [&](const forms::DialogSpec& box) {
        shown = true;
        EXPECT_EQ(box.caption, "バージョン情報");
        frames(20);
        EXPECT_EQ(desktop->window(overlayId()).outlines.size(), outlines);
    };
    // Also shows that closing the box leaves the program running.
    ASSERT_TRUE(choose("バージョン情報"));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(system->about.isVisible());
    // One frame after the box is enough for the count to rise, so the hold ends together with the
    // box.
    frames(1);
    EXPECT_GT(desktop->window(overlayId()).outlines.size(), outlines);
}

TEST_F(CommandsTest, AboutBoxSaysWhatBothProgramsShow)
{
    // The content is static, so this test needs no start-up.
    const forms::DialogSpec& box = AboutBox::content();
    EXPECT_EQ(box.client, (forms::Size{263, 75}));
    std::vector<std::string> texts;
    for (const forms::DialogControl& c : box.controls) {
        texts.push_back(c.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"OK", "Tamborin", "Version 1.0.0",
                                               "A little statue that never runs dry.", ""}));
    // The controls are addressed by their position in the list of texts above: 0 is the button and
    // 4 the picture. Reordering the box means changing these too.
    EXPECT_EQ(box.controls[0].kind, forms::DialogControl::Kind::DefaultButton);
    EXPECT_EQ(box.controls[0].place, (forms::Rect{205, 8, 258, 31}));
    EXPECT_EQ(box.controls[4].picture, forms::PictureId::Icon);
}

// --- the mouse -----------------------------------------------------------------------------------

struct PressCase {
    const char* name;
    int button;
    bool stick;
    bool menu;      // the popup opens
    bool writes;    // X and Y are written and a new stream starts
    int dragLoops;  // the move loop runs
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

class PressTest : public CommandsTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, DoesWhatItsButtonAndTheStickModeSay)
{
    const PressCase& c = GetParam();
    // 3000 units are 200 pixels, at 15 units a pixel, which is the left edge checked at the end.
    writeIni(std::string("[LOCATION]\r\nX=3000\r\nY=3000\r\n[WATCH]\r\nFIX=") + (c.stick ? "TRUE" : "FALSE") + "\r\n");
    ASSERT_TRUE(startUp());
    const std::string before = readIni();
    // A restart destroys the overlay window and makes a new one. The id has to be taken before the
    // press, as overlayId() afterwards would name the new window.
    const forms::WindowId overlay = overlayId();
    // No drag answer is set, so the move loop, where it runs, leaves the figure in place. The
    // saved X and Y are therefore the old 3000.
    desktop->press(figureId(), c.button);
    EXPECT_EQ(desktop->menusShown().size(), c.menu ? 1U : 0U);
    EXPECT_EQ(desktop->dragsRun(), c.dragLoops);
    EXPECT_EQ(desktop->window(overlay).destroyed, c.writes);  // the stream was restarted
    if (c.writes) {
        EXPECT_EQ(system->settings.read("LOCATION", "X"), "3000");
        EXPECT_EQ(system->settings.read("LOCATION", "Y"), "3000");
    } else {
        // Compares the whole file, so a press that should do nothing must not even rewrite a value
        // differently.
        EXPECT_EQ(readIni(), before);
    }
    EXPECT_EQ(figureRect().left, 200);
}

// The right button opens the menu in either mode. Left and middle both save the place and restart
// the stream, but only left runs the move loop; with the stick mode on, neither does anything.
INSTANTIATE_TEST_SUITE_P(Cases, PressTest,
                         ::testing::Values(PressCase{"Right", forms::kRightButton, false, true, false, 0},
                                           PressCase{"RightInStickMode", forms::kRightButton, true, true, false, 0},
                                           PressCase{"Left", forms::kLeftButton, false, false, true, 1},
                                           PressCase{"LeftInStickMode", forms::kLeftButton, true, false, false, 0},
                                           PressCase{"Middle", forms::kMiddleButton, false, false, true, 0},
                                           PressCase{"MiddleInStickMode", forms::kMiddleButton, true, false, false, 0}),
                         test_support::byCaseName);

TEST_F(CommandsTest, DragSavesTheNewPlaceXBeforeYAndStartsTheStreamThere)
{
    ASSERT_TRUE(startUp());
    dragTo(336, 100);
    // 336 * 15 = 5040 and 100 * 15 = 1500. The file did not exist before, so the order of the
    // lines is the order of the writes.
    EXPECT_EQ(readIni(), "[LOCATION]\r\nX=5040\r\nY=1500\r\n");
    EXPECT_EQ(system->counts.falling(), 40);
    // The new overlay is not visible straight away, and its outlines are looked at only once it
    // is.
    framesUntil([&] { return desktop->window(overlayId()).visible; });
    // The first droplet comes out of the figure's new place.
    EXPECT_EQ(desktop->window(overlayId()).outlines.back().bounds().left, 336);
}

TEST_F(CommandsTest, DragPastTheLeftAndTopEdgesWritesNegativeNumbers)
{
    ASSERT_TRUE(startUp());
    dragTo(-5, -20);
    // The sign survives the conversion: -5 * 15 = -75 and -20 * 15 = -300. Nothing pulls the
    // figure back onto the screen.
    EXPECT_EQ(system->settings.read("LOCATION", "X"), "-75");
    EXPECT_EQ(system->settings.read("LOCATION", "Y"), "-300");
}

TEST_F(CommandsTest, StreamGoesOnDuringTheDragAndANewOneStartsAfterIt)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    frames(40);
    const forms::WindowId before = overlayId();
    const std::size_t outlines = desktop->window(before).outlines.size();
    // Runs inside the move loop, after the window has moved but before the press returns. The old
    // overlay has to be alive and drawing here; it is replaced only when the drag is over.
    desktop->answerDrag = [&](forms::WindowId window) {
        desktop->userMove(window, 600, 300);
        frames(10);
        EXPECT_GT(desktop->window(before).outlines.size(), outlines);  // frames went on
        EXPECT_FALSE(desktop->window(before).destroyed);
    };
    desktop->press(figureId(), forms::kLeftButton);
    EXPECT_TRUE(desktop->window(before).destroyed);
    EXPECT_EQ(system->settings.read("LOCATION", "X"), "9000");
}

TEST_F(CommandsTest, EveryMoveOverTheFigureActivatesTheSystemsWindow)
{
    ASSERT_TRUE(startUp());
    const forms::NativeWindow other = desktop->addNativeWindow("Editor", forms::Rect{100, 100, 500, 400});
    desktop->setForeground(other);
    for (int i = 0; i < 3; ++i) {
        // The first move has no button held, the next two the left one, and each has to activate
        // the window alike.
        desktop->move(figureId(), i == 0 ? 0 : forms::kLeftButton);
    }
    // Three entries for three moves: the activation is repeated even when the window is already in
    // the foreground.
    EXPECT_EQ(desktop->activations(), (std::vector<std::string>{"Wiblet", "Wiblet", "Wiblet"}));
    EXPECT_EQ(desktop->foreground(), sim::SimDesktop::nativeOf(figureId()));
    EXPECT_TRUE(desktop->messageBoxes().empty());
}

// --- the stick mode ------------------------------------------------------------------------------

class StickTest : public CommandsTest {
protected:
    // Start-up with the figure at 200, 200 and the stick mode as given.
    void startWithStickMode(bool on)
    {
        writeIni(std::string("[LOCATION]\r\nX=3000\r\nY=3000\r\n[WATCH]\r\nFIX=") + (on ? "TRUE" : "FALSE") + "\r\n");
        ASSERT_TRUE(startUp());
    }
    // Half a second: one tick of the poll.
    void poll() { desktop->advance(500); }
    // Whether the stream was restarted since `overlay` was its window.
    bool restartedSince(forms::WindowId overlay) { return desktop->window(overlay).destroyed; }
};

// The restart is a column of its own because the figure can move without a new stream: following a
// window and restarting are decided separately.
struct StickCase {
    const char* name;
    std::string caption;
    std::optional<forms::Rect> outer;   // nothing: the rectangle query fails
    std::optional<forms::Rect> figure;  // nothing: the figure stays where it was
    bool restart;
};

void PrintTo(const StickCase& c, std::ostream* os)
{
    *os << c.name;
}

class StickPassTest : public StickTest, public ::testing::WithParamInterface<StickCase> {};

TEST_P(StickPassTest, FigureStandsOnTheForegroundWindowUnlessItIsOwn)
{
    const StickCase& c = GetParam();
    startWithStickMode(true);
    // Taken before the poll, so that restartedSince() asks about the stream that was running when
    // the window came up.
    const forms::WindowId overlay = overlayId();
    desktop->setForeground(desktop->addNativeWindow(c.caption, c.outer));
    poll();
    // A case without an expected place means the figure is still where start-up put it, at 200,
    // 200 with its size of 18 x 49.
    EXPECT_EQ(figureRect(), c.figure.value_or(forms::Rect{200, 200, 218, 249}));
    EXPECT_EQ(restartedSince(overlay), c.restart);
}

// The figure's left is the window's left, and its top is 47 above the window's, so its lowest two
// rows overlap: a top of 400 gives 353 to 402. Only the exact caption "Wiblet" counts as own; a
// longer one, another case or none is foreign. At the first pass the remembered place is 0, 0,
// which is why a new x or y of 0 brings no restart.
INSTANTIATE_TEST_SUITE_P(
    Cases, StickPassTest,
    ::testing::Values(
        StickCase{"Foreign", "Editor", forms::Rect{300, 400, 900, 800}, forms::Rect{300, 353, 318, 402}, true},
        StickCase{"OwnCaption", "Wiblet", forms::Rect{300, 400, 900, 800}, std::nullopt, false},
        StickCase{"BeginsWithOwnCaption", "Wiblet 2", forms::Rect{300, 400, 900, 800}, forms::Rect{300, 353, 318, 402},
                  true},
        StickCase{"LowerCaseOwnCaption", "wiblet", forms::Rect{300, 400, 900, 800}, forms::Rect{300, 353, 318, 402},
                  true},
        StickCase{"EmptyCaption", "", forms::Rect{300, 400, 900, 800}, forms::Rect{300, 353, 318, 402}, true},
        // A maximised window: the figure stands above the screen, two rows of it showing; at the
        // first pass x = 0, so no restart.
        StickCase{"Maximised", "Editor", forms::Rect{0, 0, 1920, 1040}, forms::Rect{0, -47, 18, 2}, false},
        // The query fails: the corner of the screen, only the lowest two rows showing; at the
        // window's first pass that is x = 0, so no restart.
        StickCase{"RectQueryFails", "Editor", std::nullopt, forms::Rect{0, -47, 18, 2}, false},
        // y = 0 at the first pass: top 47 for a 49-pixel figure; x differs, but y does not.
        StickCase{"TopAt47", "Editor", forms::Rect{300, 47, 900, 800}, forms::Rect{300, 0, 318, 49}, false}),
    test_support::byCaseName);

TEST_F(StickTest, NoForegroundWindowIsAFailedQuery)
{
    startWithStickMode(true);
    // With no window at all the outcome is the same as for a window whose rectangle cannot be had:
    // the figure goes to the corner of the screen.
    desktop->setForeground(0);
    poll();
    EXPECT_EQ(figureRect(), (forms::Rect{0, -47, 18, 2}));
}

TEST_F(StickTest, FollowsSidewaysWithANewStreamAndUpAndDownWithout)
{
    startWithStickMode(true);
    const forms::NativeWindow editor = desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800});
    desktop->setForeground(editor);
    // This first pass sets the remembered place, which the first step below is compared with.
    poll();
    ASSERT_EQ(figureRect().left, 300);

    struct Step {
        forms::Rect outer;
        forms::Rect figure;
        bool restart;
    };
    // Each step is judged against the pass before it, so the rows cannot be reordered or removed
    // singly. A restart needs a sideways move; vertical moves alone only carry the figure along,
    // as from 400 to 450, where its top goes from 353 to 403.
    const std::vector<Step> steps = {
        {{350, 400, 950, 800}, {350, 353, 368, 402}, true},   // sideways
        {{350, 400, 950, 800}, {350, 353, 368, 402}, false},  // unchanged
        {{350, 450, 950, 850}, {350, 403, 368, 452}, false},  // straight down
        {{350, 420, 950, 820}, {350, 373, 368, 422}, false},  // straight up
        {{350, 421, 950, 821}, {350, 374, 368, 423}, false},  // one pixel lower
        {{340, 423, 940, 823}, {340, 376, 358, 425}, true},   // left and two pixels down
        // One pixel lower than the last pass and sideways: the vertical test finds them equal.
        {{330, 424, 930, 824}, {330, 377, 348, 426}, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Read anew in each step, as a restart in an earlier one has replaced the overlay.
        const forms::WindowId overlay = overlayId();
        desktop->setNativeRect(editor, steps[i].outer);
        poll();
        EXPECT_EQ(figureRect(), steps[i].figure) << "step " << i;
        EXPECT_EQ(restartedSince(overlay), steps[i].restart) << "step " << i;
    }
}

TEST_F(StickTest, OffAndOnAgainWithTheSameWindowMovesBackWithoutANewStream)
{
    startWithStickMode(true);
    desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
    poll();
    ASSERT_TRUE(choose("アクティブウィンドウに張り付く"));  // off
    poll();
    EXPECT_EQ(figureRect().left, 300);                      // stays where the last pass put it
    // Puts the figure somewhere else while the mode is off. The drag does not touch the place
    // remembered from the last stick pass.
    dragTo(700, 700);                                       // dragging works again and starts a stream
    ASSERT_TRUE(choose("アクティブウィンドウに張り付く"));  // on
    // Taken after the drag, whose own restart would otherwise be mistaken for one by the poll.
    const forms::WindowId overlay = overlayId();
    poll();
    EXPECT_EQ(figureRect(), (forms::Rect{300, 353, 318, 402}));
    // The figure jumps from 700 back to 300, yet the window's left equals the remembered one, so
    // there is no new stream.
    EXPECT_FALSE(restartedSince(overlay));
    // 300 pixels * 15 = 4500, the value from the pass before the mode was switched off.
    EXPECT_DOUBLE_EQ(system->figure.lastStickLeft(), 4500);
}

TEST_F(StickTest, AboutBoxInTheForegroundIsForeign)
{
    startWithStickMode(true);
    // The poll has to run while the box is open, because only then is the box the foreground
    // window. Its caption is not "Wiblet", so it is treated like any foreign window.
    desktop->answerDialog = [&](const forms::DialogSpec&) { poll(); };
    ASSERT_TRUE(choose("バージョン情報"));
    // The box is centred: 263 x 75 at (828, 502); the figure stood on its top edge.
    EXPECT_EQ(figureRect(), (forms::Rect{828, 455, 846, 504}));
}

TEST_F(StickTest, AtStartUpOwnWindowsKeepTheFigureAndTheFirstForeignOneMovesIt)
{
    startWithStickMode(true);
    const forms::WindowId startStream = overlayId();
    // Both of the program's windows are tried, first the figure and then the overlay. Neither may
    // move the figure or use up the first pass.
    desktop->setForeground(sim::SimDesktop::nativeOf(figureId()));
    poll();
    desktop->setForeground(sim::SimDesktop::nativeOf(overlayId()));
    poll();
    EXPECT_EQ(figureRect(), (forms::Rect{200, 200, 218, 249}));
    EXPECT_FALSE(restartedSince(startStream));
    desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
    poll();
    EXPECT_EQ(figureRect().left, 300);
    // The two polls on own windows left the remembered place at its start value, so the first
    // foreign window still brings a new stream.
    EXPECT_TRUE(restartedSince(startStream));
}

TEST_F(StickTest, OffTheFigureStaysWhateverIsInTheForeground)
{
    startWithStickMode(false);
    desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
    // Two polls, so that neither the first pass nor a later one moves the figure while the mode is
    // off.
    poll();
    poll();
    EXPECT_EQ(figureRect(), (forms::Rect{200, 200, 218, 249}));
}

TEST_F(StickTest, CaptionIsCutTo127Bytes)
{
    startWithStickMode(true);
    // Only the first 127 bytes arrive: a caption of "Wiblet" followed by junk past byte 127 is
    // still foreign, and one whose first 127 bytes are a longer text is foreign too.
    desktop->setForeground(desktop->addNativeWindow(std::string(127, 'x') + "Wiblet", forms::Rect{300, 400, 900, 800}));
    poll();
    EXPECT_EQ(figureRect().left, 300);
    // Every cut of 7 bytes or more tells such a caption from "Wiblet" alike: the count asked of the platform
    // is what makes it 127.
    EXPECT_EQ(desktop->captionLimits(), std::vector<std::size_t>{127});
}

// --- nested runs ---------------------------------------------------------------------------------

TEST_F(StickTest, JumpInsideAFrameReplacesTheStreamSafely)
{
    startWithStickMode(true);
    // Lets the stream get going first, so that the jump replaces one that is really falling.
    frames(40);
    const forms::WindowId old = overlayId();
    desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
    // The poll's tick comes due while a droplet of the next frame pumps.
    desktop->postToNextPump([&] { system->figure.stickToForegroundWindow(); });
    // The posted jump runs inside this frame, when a droplet pumps messages. The frame then has to
    // finish although the stream it was working on is gone.
    frames(1);
    EXPECT_TRUE(desktop->window(old).destroyed);
    // The count must be that of one whole stream: droplets of the replaced one may not be added to
    // it or taken off it.
    EXPECT_EQ(system->counts.falling(), 40);
    // The replacement must also go on working, so it is run until its overlay shows.
    frames(40);
    EXPECT_TRUE(desktop->window(overlayId()).visible);
}

TEST_F(StickTest, JumpInsideThePopupMenuReplacesTheStreamSafely)
{
    startWithStickMode(true);
    frames(40);
    const forms::WindowId old = overlayId();
    desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
    // Called while the menu is open, so the poll and the 40 frames happen before an item is
    // chosen.
    desktop->answerPopup = [&](const std::vector<forms::MenuEntry>& menu) {
        poll();  // the menu's own loop serves the timers
        // The jump takes place during the menu and is not put off until it closes.
        EXPECT_TRUE(desktop->window(old).destroyed);
        frames(40);
        return commandOf(menu, "多");
    };
    desktop->press(figureId(), forms::kRightButton);
    // The item chosen after the jump is still carried out: the press that opened the menu survives
    // the change of stream beneath it.
    EXPECT_EQ(system->counts.amount(), 150);
    EXPECT_EQ(figureRect().left, 300);
    EXPECT_TRUE(desktop->window(overlayId()).visible);
}

TEST_F(CommandsTest, RestartInsideTheDragLoopIsSafe)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    frames(40);
    // Two streams follow each other here: one started by hand within the move loop, and another by
    // the drag itself once the loop ends.
    desktop->answerDrag = [&](forms::WindowId window) {
        system->overlay.restartStream();  // as a stick jump would, had the mode been switched on
        frames(40);
        desktop->userMove(window, 500, 500);
        frames(5);
    };
    desktop->press(figureId(), forms::kLeftButton);
    // 500 * 15 = 7500: the place saved is the one from after the restart, read when the loop has
    // ended.
    EXPECT_EQ(system->settings.read("LOCATION", "X"), "7500");
    EXPECT_EQ(system->counts.falling(), 40);
    framesUntil([&] { return desktop->window(overlayId()).visible; });
}

TEST_F(CommandsTest, RightPressInsideADropletsPumpRunsTheMenu)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    frames(40);
    // Left in place, unlike in choose(), because the press comes only later, during the frame.
    desktop->answerPopup = [](const std::vector<forms::MenuEntry>& menu) { return commandOf(menu, "並"); };
    desktop->postToNextPump([&] { desktop->press(figureId(), forms::kRightButton); });
    frames(1);
    EXPECT_EQ(system->counts.amount(), 80);
    // The amount is 80 now, but the interrupted stream keeps its 40 droplets, just as when the
    // menu is used outside a frame.
    EXPECT_EQ(system->counts.falling(), 40);
    frames(20);
    EXPECT_TRUE(desktop->window(overlayId()).visible);
}

TEST_F(CommandsTest, ExitFromInsideAFrameEndsAtOnce)
{
    writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
    ASSERT_TRUE(startUp());
    frames(40);
    // Calls the menu's handler directly, without a popup, so that the end comes from deep within
    // the droplets' own loop.
    desktop->postToNextPump([&] { system->menu.onExitChosen(); });
    // False means that the frame did not carry on as if nothing had happened: the end gets out
    // through the nested calls.
    EXPECT_FALSE(runs([&] { frames(1); }));
    EXPECT_EQ(ended, 0);
}

// --- closing -------------------------------------------------------------------------------------

TEST_F(CommandsTest, CloseRequestOnEitherWindowEndsTheProgramAndWritesNothing)
{
    for (const bool onOverlay : {false, true}) {
        // The program of the round before is removed before the file is written again, so each
        // round begins from the same settings.
        system.reset();
        writeIni("[LOCATION]\r\nX=3000\r\nY=3000\r\n");
        make();
        ASSERT_TRUE(startUp());
        const std::string before = readIni();
        // Clears the status of the first round. Without this its 0 would still be there and
        // satisfy the check in the second.
        ended.reset();
        // The overlay has no place of its own in the settings, but a close request on it ends the
        // whole program just like one on the figure.
        EXPECT_FALSE(runs([&] { desktop->requestClose(onOverlay ? overlayId() : figureId()); }));
        EXPECT_EQ(ended, 0) << (onOverlay ? "overlay" : "figure");
        EXPECT_EQ(readIni(), before);
    }
}

TEST_F(CommandsTest, EndOfTheSessionEndsTheProgram)
{
    ASSERT_TRUE(startUp());
    EXPECT_FALSE(runs([&] { desktop->endSession(); }));
    EXPECT_EQ(ended, 0);
    // There was no file to begin with, so neither start-up nor the end of the session may have
    // created one.
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
}

}  // namespace
}  // namespace wiblet::test
