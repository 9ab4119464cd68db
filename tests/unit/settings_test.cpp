// Reading and writing the settings file beside the executable.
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
        SettingsFile settings(engine);
        // The native text: the generic one would fold a doubled separator into one.
        EXPECT_EQ(settings.path().string(), expected) << folderText;
    }
}

TEST_F(SettingsTest, ReadsWhatWasWrittenAndTrimsBlanks)
{
    make();
    SettingsFile& settings = system->settings;
    EXPECT_EQ(settings.read("WATCH", "FIX"), "");  // no file
    settings.write("WATCH", "FIX", "TRUE");
    settings.write("LOCATION", "X", "5040");
    settings.write("LOCATION", "Y", "-15");
    EXPECT_EQ(readIni(), "[WATCH]\r\nFIX=TRUE\r\n[LOCATION]\r\nX=5040\r\nY=-15\r\n");
    EXPECT_EQ(settings.read("watch", "fix"), "TRUE");
    EXPECT_EQ(settings.read("LOCATION", "Y"), "-15");

    writeIni("[WATCH]\nFIX =  TRUE  \n[Option]\nNYOU=" + std::string(600, '7') + "\n");
    EXPECT_EQ(settings.read("WATCH", "FIX"), "TRUE");
    EXPECT_EQ(settings.read("Option", "NYOU"), std::string(510, '7'));
}

TEST_F(SettingsTest, BlanksInsideQuotesAreTrimmedAfterTheProfileReader)
{
    // The profile reader keeps blanks inside quotes, as the platform's does; the settings reader
    // trims what it hands back, so a quoted "TRUE  " still turns the stick mode on.
    make();
    writeIni("[WATCH]\r\nFIX=\"TRUE  \"\r\n[Option]\r\nNYOU=' 1 '\r\n");
    EXPECT_EQ(system->settings.read("WATCH", "FIX"), "TRUE");
    EXPECT_EQ(system->settings.read("Option", "NYOU"), "1");
}

TEST_F(SettingsTest, WithoutAnExecutableFolderNothingIsReadOrWritten)
{
    // A folder the platform cannot tell must never become the root or the current folder.
    config.executableFolder = "";
    desktop = std::make_unique<sim::SimDesktop>(config);
    system = std::make_unique<Wiblet>(*desktop);
    EXPECT_TRUE(system->settings.path().empty());
    system->settings.write("LOCATION", "X", "5040");
    EXPECT_EQ(system->settings.read("LOCATION", "X"), "");
    EXPECT_FALSE(std::filesystem::exists("Wiblet.ini"));
}

TEST_F(SettingsTest, FailedWriteChangesNothingAndSaysNothing)
{
    // The executable's "folder" is a file, so nothing can be written beside it.
    const auto blocker = folder.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    config.executableFolder = blocker.string();
    desktop = std::make_unique<sim::SimDesktop>(config);
    system = std::make_unique<Wiblet>(*desktop);
    system->settings.write("LOCATION", "X", "5040");
    EXPECT_EQ(system->settings.read("LOCATION", "X"), "");
    EXPECT_TRUE(desktop->messageBoxes().empty());
    std::ifstream in(blocker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

}  // namespace
}  // namespace wiblet::test
