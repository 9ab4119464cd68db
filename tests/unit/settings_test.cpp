// ReadSetting and WriteSetting over the settings file beside the executable.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace wiblet::test {
namespace {

using SettingsTest = SimTest;

TEST_F(SettingsTest, PathHasOneSeparatorBeforeTheFileName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/Wiblet.ini"},
        {"/opt/toys", "/opt/toys/Wiblet.ini"},
        {"/opt/toys/", "/opt/toys/Wiblet.ini"},
    };
    for (const auto& [folderText, expected] : cases) {
        config.executableFolder = folderText;
        sim::SimDesktop d(config);
        forms::Engine engine(d);
        modClock clock(engine);
        EXPECT_EQ(clock.SettingsPath().generic_string(), expected) << folderText;
    }
}

TEST_F(SettingsTest, ReadsWhatWasWrittenAndTrimsBlanks)
{
    make();
    modClock& clock = system->clock;
    EXPECT_EQ(clock.ReadSetting("WATCH", "FIX"), "");  // no file
    clock.WriteSetting("WATCH", "FIX", "TRUE");
    clock.WriteSetting("LOCATION", "X", "5040");
    clock.WriteSetting("LOCATION", "Y", "-15");
    EXPECT_EQ(readIni(), "[WATCH]\r\nFIX=TRUE\r\n[LOCATION]\r\nX=5040\r\nY=-15\r\n");
    EXPECT_EQ(clock.ReadSetting("watch", "fix"), "TRUE");
    EXPECT_EQ(clock.ReadSetting("LOCATION", "Y"), "-15");

    writeIni("[WATCH]\nFIX =  TRUE  \n[Option]\nNYOU=" + std::string(600, '7') + "\n");
    EXPECT_EQ(clock.ReadSetting("WATCH", "FIX"), "TRUE");
    EXPECT_EQ(clock.ReadSetting("Option", "NYOU"), std::string(510, '7'));
}

TEST_F(SettingsTest, FailedWriteChangesNothingAndSaysNothing)
{
    // The executable's "folder" is a file, so nothing can be written beside it.
    const auto blocker = folder.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    config.executableFolder = blocker.string();
    desktop = std::make_unique<sim::SimDesktop>(config);
    system = std::make_unique<System>(*desktop);
    system->clock.WriteSetting("LOCATION", "X", "5040");
    EXPECT_EQ(system->clock.ReadSetting("LOCATION", "X"), "");
    EXPECT_TRUE(desktop->messageBoxes().empty());
    std::ifstream in(blocker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

}  // namespace
}  // namespace wiblet::test
