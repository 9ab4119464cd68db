// Timers whose ticks could change nothing stop waking the program: the frame timer of a spent
// stream or while the about box is up, the figure's poll while the stick mode is off. Each
// scenario runs twice, with that pausing and with every timer ticking, and what anyone could see
// (outlines, places, the settings file, menus and boxes) must be the same, step for step.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace wiblet::test {
namespace {

std::string describe(const forms::Rect& r)
{
    std::ostringstream out;
    out << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    return out.str();
}

// One run of a scenario: what could be seen after every 10 ms, and how many ticks it took.
struct Recording {
    std::vector<std::string> seen;
    std::int64_t ticks = 0;
};

class IdleTimersTest : public SimTest {
protected:
    using Scenario = std::function<void()>;

    Recording play(const Scenario& scenario, bool pausing, const std::string& ini)
    {
        system.reset();
        desktop.reset();
        writeIni(ini);
        make();
        system->engine.setIdleTimersPause(pausing);
        Recording out;
        record_ = &out;
        EXPECT_TRUE(startUp());
        scenario();
        out.ticks = desktop->ticks();
        record_ = nullptr;
        return out;
    }

    // Lets time pass in steps of 10 ms, noting what is on the screen and in the file after each.
    void watch(std::int64_t ms)
    {
        for (std::int64_t t = 0; t < ms; t += 10) {
            desktop->advance(10);
            note();
        }
    }
    void note()
    {
        std::ostringstream line;
        line << desktop->now() << " figure " << describe(figureRect());
        const sim::Window& overlay = desktop->window(system->overlay.ensureWindow());
        line << " overlay " << system->overlay.ensureWindow() << (overlay.visible ? " shown " : " hidden ")
             << overlay.outlines.size();
        if (!overlay.outlines.empty()) {
            line << ' ' << describe(overlay.outlines.back().bounds()) << ' ' << overlay.outlines.back().area();
        }
        line << " menus " << desktop->menusShown().size() << " boxes " << desktop->dialogsRun() << " ini "
             << readIni().size();
        record_->seen.push_back(line.str());
    }

    void compare(const Scenario& scenario, const std::string& ini = "[LOCATION]\r\nX=3000\r\nY=3000\r\n")
    {
        const Recording ticking = play(scenario, false, ini);
        const Recording pausing = play(scenario, true, ini);
        ASSERT_EQ(ticking.seen.size(), pausing.seen.size());
        for (std::size_t i = 0; i < ticking.seen.size(); ++i) {
            ASSERT_EQ(pausing.seen[i], ticking.seen[i]) << "step " << i;
        }
        EXPECT_LT(pausing.ticks, ticking.ticks);
    }

    void chooseAt(const std::string& caption)
    {
        desktop->answerPopup = [caption](const std::vector<forms::MenuEntry>& menu) {
            return commandOf(menu, caption);
        };
        desktop->press(system->figure.ensureWindow(), forms::kRightButton);
        desktop->answerPopup = nullptr;
        note();
    }

private:
    Recording* record_ = nullptr;
};

TEST_F(IdleTimersTest, SpentStreamAndARestartByDrag)
{
    compare([this] {
        config.commandLine = "";
        watch(40'000);  // the stream of 40 is spent long before
        desktop->answerDrag = [this](forms::WindowId w) {
            watch(1'234);
            desktop->userMove(w, 500, 300);
            watch(777);
        };
        desktop->press(system->figure.ensureWindow(), forms::kLeftButton);
        desktop->answerDrag = nullptr;
        note();
        watch(20'000);
    });
}

TEST_F(IdleTimersTest, StickModeSwitchedOnAndOffAtOddMoments)
{
    compare([this] {
        const forms::NativeWindow editor = desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800});
        desktop->setForeground(editor);
        watch(3'330);
        chooseAt("アクティブウィンドウに張り付く");  // on, between two ticks of the poll
        watch(1'740);
        desktop->setNativeRect(editor, forms::Rect{420, 380, 900, 800});
        watch(2'110);
        chooseAt("アクティブウィンドウに張り付く");  // off
        watch(3'000);
        desktop->setNativeRect(editor, forms::Rect{120, 500, 900, 800});
        chooseAt("アクティブウィンドウに張り付く");  // on again
        watch(2'000);
    });
}

TEST_F(IdleTimersTest, AboutBoxOpenForAWhileMidStream)
{
    compare([this] {
        watch(4'120);
        desktop->answerDialog = [this](const forms::DialogSpec&) { watch(1'310); };
        chooseAt("バージョン情報");
        desktop->answerDialog = nullptr;
        watch(30'000);  // on until the stream is spent
        desktop->answerDialog = [this](const forms::DialogSpec&) { watch(990); };
        chooseAt("バージョン情報");
        watch(2'000);
    });
}

TEST_F(IdleTimersTest, StickModeOnFromTheStartWithTheAboutBoxInFront)
{
    compare(
        [this] {
            desktop->setForeground(desktop->addNativeWindow("Editor", forms::Rect{300, 400, 900, 800}));
            watch(2'260);
            desktop->answerDialog = [this](const forms::DialogSpec&) { watch(1'500); };
            chooseAt("バージョン情報");
            watch(2'000);
        },
        "[LOCATION]\r\nX=3000\r\nY=3000\r\n[WATCH]\r\nFIX=TRUE\r\n");
}

TEST_F(IdleTimersTest, NothingTicksOnceTheStreamIsSpentAndTheStickModeIsOff)
{
    writeIni("[Option]\r\nNYOU=3\r\n");
    config.commandLine = "5";
    ASSERT_TRUE(startUp());
    framesUntil([&] { return system->counts.falling() <= 0; });
    frames(10);  // the last shiver ends
    const std::int64_t ticks = desktop->ticks();
    desktop->advance(60'000);
    EXPECT_EQ(desktop->ticks(), ticks);
    EXPECT_EQ(desktop->runningTimers(), 0U);
    EXPECT_TRUE(system->overlay.frameTimer().isEnabled());  // still on: only asleep
}

}  // namespace
}  // namespace wiblet::test
