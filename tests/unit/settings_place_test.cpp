// Where the settings file lives: an installed copy's (in the bin folder of a prefix that holds its
// desktop entry) in the user's own settings folder always; any other copy's beside the executable
// when a Wiblet.ini is there or the folder takes a new file, else in the user's own settings
// folder, which only the first write makes.
// The cases about permissions run as an ordinary user (tests may run as root).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/wiblet.h"
#include "case_names.h"
#include "forms/folders.h"
#include "ordinary_user.h"
#include "platform/sim/sim_desktop.h"
#include "temp_folder.h"

namespace wiblet::test {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

enum class Beside : std::uint8_t { NoFile, File };
// Installed: a writable PREFIX/bin beside PREFIX/share/applications/wiblet.desktop; BinOnly: the
// same bin folder without the desktop entry, a portable copy that happens to be in a "bin".
enum class ProgramFolder : std::uint8_t { Writable, ReadOnly, Unknown, Installed, BinOnly };
// Missing and Unknown both leave the folder unmade. They differ in the config, which names the
// path for Missing and is empty for Unknown.
enum class UserFolder : std::uint8_t { Writable, Missing, ReadOnly, Unknown };

struct LocationCase {
    const char* name;
    ProgramFolder program;
    Beside beside;
    UserFolder user;
    // Expected, relative to the test's folder: the file chosen, and where the write landed ("" for
    // nowhere: it failed without a word).
    const char* file;
    const char* written;
};

void PrintTo(const LocationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every file and folder under root, relative to it, with its mode.
std::string tree(const fs::path& root)
{
    std::ostringstream out;
    // The set sorts the lines, because directory iteration has no fixed order and the result is
    // compared as text.
    std::set<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::ostringstream line;
        // The mask drops the file type and keeps the mode bits, so a private folder reads as
        // ".config 700".
        line << entry.path().lexically_relative(root).generic_string() << " " << std::oct << (info.st_mode & 07777);
        lines.insert(line.str());
    }
    for (const auto& line : lines) {
        out << line << "\n";
    }
    return out.str();
}

// Binary mode keeps line ends as they stand in the file. A file that cannot be opened gives an
// empty string.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsPlaceTest : public ::testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override
    {
        const LocationCase& c = GetParam();
        if (c.program == ProgramFolder::Installed || c.program == ProgramFolder::BinOnly) {
            program_ = root_.path() / "prefix" / WIBLET_INSTALL_BINDIR;
        }
        if (c.program == ProgramFolder::Installed) {
            const fs::path entries = root_.path() / "prefix" / WIBLET_INSTALL_DATADIR / "applications";
            fs::create_directories(entries);
            std::ofstream(entries / "wiblet.desktop") << "[Desktop Entry]\n";
        }
        fs::create_directories(program_);
        fs::create_directories(home_);
        if (c.beside == Beside::File) {
            std::ofstream(program_ / "Wiblet.ini", std::ios::binary) << "[Option]\r\nNYOU=2\r\n";
        }
        if (c.user == UserFolder::Writable || c.user == UserFolder::ReadOnly) {
            fs::create_directories(userFolder_);
        }
        test_support::handToOrdinaryUser(root_.path());
        // Read-only for everyone, the ordinary user included; root alone could still write.
        if (c.program == ProgramFolder::ReadOnly) {
            fs::permissions(program_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
        if (c.user == UserFolder::ReadOnly) {
            fs::permissions(userFolder_, fs::perms::owner_read | fs::perms::owner_exec);
        }
        config_.executableFolder = c.program == ProgramFolder::Unknown ? "" : program_.string();
        config_.perUserSettingsFolder = c.user == UserFolder::Unknown ? "" : userFolder_.string();
    }
    void TearDown() override
    {
        // So that the folder can be removed by a user who is not root.
        std::error_code ignored;
        fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(userFolder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    [[nodiscard]] std::string relative(const fs::path& path) const
    {
        return path.empty() ? "" : path.lexically_relative(root_.path()).generic_string();
    }

    // Must stay the first member: the paths below are initialised from it in this order. It is
    // also destroyed after them and after TearDown, when the modes allow removal.
    TempFolder root_;
    fs::path program_ = root_.path() / "program";
    fs::path home_ = root_.path() / "home";
    fs::path userFolder_ = home_ / ".config" / "wiblet";
    sim::Config config_;
};

// Each step adds a line to the report, and anything unexpected adds one more, so the comparison at
// the end catches it. FolderWritable gives "file program/Wiblet.ini", "written program/Wiblet.ini"
// and "read back 5040".
TEST_P(SettingsPlaceTest, ChoosesOnceAndWritesOnlyOnAChange)
{
    const LocationCase& c = GetParam();
    const std::string report = test_support::runAsOrdinaryUser([&] {
        std::ostringstream out;
        // Taken before the desktop and the program exist, so a file made by their constructors
        // counts as written by start-up too.
        const std::string before = tree(root_.path());
        std::string chosen;
        {
            // The inner block destroys this program before the files are searched and before the
            // next start reads them.
            sim::SimDesktop desktop(config_);
            Wiblet program(desktop);
            try {
                program.startUp();
            } catch (const sim::ProcessEnded& end) {
                out << "start-up ended with " << end.exitCode << "\n";
            }
            chosen = relative(program.settings.path());
            out << "file " << chosen << "\n";
            if (tree(root_.path()) != before) {
                out << "start-up wrote:\n" << tree(root_.path());
            }
            program.settings.write("LOCATION", "X", "5040");
        }
        // The whole tree is searched, not just the chosen file, so a copy that landed in a second
        // place would show up as an extra line.
        for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
            if (entry.is_regular_file() && fileText(entry.path()).find("X=5040") != std::string::npos) {
                out << "written " << relative(entry.path()) << "\n";
            }
        }
        // The next start reads where this one wrote.
        sim::SimDesktop again(config_);
        // No startUp() here: the settings can be read as soon as the program is constructed.
        Wiblet next(again);
        out << "read back " << next.settings.read("LOCATION", "X") << "\n";
        return out.str();
    });

    // An empty expected path means no "written" line at all. For UserFolderReadOnly the report is
    // the per-user file name followed by "read back " with nothing after it.
    const std::string written = *c.written == '\0' ? "" : std::string("written ") + c.written + "\n";
    const std::string readBack = *c.written == '\0' ? "" : "5040";
    EXPECT_EQ(report, std::string("file ") + c.file + "\n" + written + "read back " + readBack + "\n");
}

constexpr const char* kBeside = "program/Wiblet.ini";
constexpr const char* kPerUser = "home/.config/wiblet/Wiblet.ini";
constexpr const char* kInBin = "prefix/" WIBLET_INSTALL_BINDIR "/Wiblet.ini";

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsPlaceTest,
    ::testing::Values(
        // A file beside is kept, in a folder that takes no new file too (it is written in place).
        LocationCase{"FileBesideInReadOnlyFolder", ProgramFolder::ReadOnly, Beside::File, UserFolder::Writable, kBeside,
                     kBeside},
        LocationCase{"FolderWritable", ProgramFolder::Writable, Beside::NoFile, UserFolder::Writable, kBeside, kBeside},
        LocationCase{"FolderReadOnlyAndNoFile", ProgramFolder::ReadOnly, Beside::NoFile, UserFolder::Writable, kPerUser,
                     kPerUser},
        LocationCase{"UserFolderMissing", ProgramFolder::ReadOnly, Beside::NoFile, UserFolder::Missing, kPerUser,
                     kPerUser},
        LocationCase{"UserFolderReadOnly", ProgramFolder::ReadOnly, Beside::NoFile, UserFolder::ReadOnly, kPerUser, ""},
        // Without a folder of the user's, the file stays beside as before, unwritable or not.
        LocationCase{"UserFolderUnknown", ProgramFolder::ReadOnly, Beside::NoFile, UserFolder::Unknown, kBeside, ""},
        LocationCase{"ProgramFolderUnknown", ProgramFolder::Unknown, Beside::NoFile, UserFolder::Writable, kPerUser,
                     kPerUser},
        // An installed copy writes nothing beside itself, in a folder it could write too; a file
        // left there (by an older version) is not read.
        LocationCase{"InstalledCopy", ProgramFolder::Installed, Beside::NoFile, UserFolder::Writable, kPerUser,
                     kPerUser},
        LocationCase{"InstalledCopyWithAFileBeside", ProgramFolder::Installed, Beside::File, UserFolder::Missing,
                     kPerUser, kPerUser},
        LocationCase{"InstalledCopyWithoutAUserFolder", ProgramFolder::Installed, Beside::NoFile, UserFolder::Unknown,
                     "", ""},
        // A bin folder without the install's desktop entry is no install: a portable copy.
        LocationCase{"BinFolderOfNoInstall", ProgramFolder::BinOnly, Beside::NoFile, UserFolder::Writable, kInBin,
                     kInBin}),
    test_support::byCaseName);

TEST(SettingsPlace, UserFolderIsMadePrivateWithTheFolderAboveIt)
{
    TempFolder root;
    const fs::path home = root.path() / "home";
    // Only home itself exists, so .config and wiblet both have to be made by the write.
    fs::create_directory(home);
    test_support::handToOrdinaryUser(root.path());
    sim::Config config;
    // With no executable folder known, the per-user folder is the one chosen.
    config.executableFolder = "";
    config.perUserSettingsFolder = (home / ".config" / "wiblet").string();
    const std::string report = test_support::runAsOrdinaryUser([&] {
        ::umask(022);
        sim::SimDesktop desktop(config);
        Wiblet program(desktop);
        program.settings.write("WATCH", "FIX", "TRUE");
        return tree(home);
    });
    // Under umask 022 a folder made with the usual 777 would show 755, so 700 proves that a
    // private mode was asked for on both levels. The file has the ordinary 666 less 022, which is
    // 644.
    EXPECT_EQ(report, ".config 700\n.config/wiblet 700\n.config/wiblet/Wiblet.ini 644\n");
}

TEST(SettingsPlace, TheChoiceHoldsForTheWholeStart)
{
    // A file that turns up beside the executable later does not move the settings of a start.
    TempFolder root;
    const fs::path program = root.path() / "program";
    const fs::path user = root.path() / "user";
    fs::create_directories(program);
    fs::create_directories(user);
    test_support::handToOrdinaryUser(root.path());
    fs::permissions(program,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    sim::Config config;
    config.executableFolder = program.string();
    config.perUserSettingsFolder = user.string();
    sim::SimDesktop desktop(config);
    Wiblet wiblet(desktop);
    const std::string report = test_support::runAsOrdinaryUser([&] {
        // Asking for the path here settles the choice while the program folder still refuses new
        // files; the next two lines then make that folder the better candidate.
        const fs::path first = wiblet.settings.path();
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
        std::ofstream(program / "Wiblet.ini") << "[WATCH]\nFIX=TRUE\n";
        wiblet.settings.write("Option", "NYOU", "1");
        // FIX reads as empty because it stands only in the file beside the executable. That leaves
        // two blanks in a row in the expected text, before the 1 read from the user's file.
        return first.lexically_relative(root.path()).generic_string() + " " + wiblet.settings.read("WATCH", "FIX") +
               " " + wiblet.settings.read("Option", "NYOU");
    });
    // Gives the owner full access again, so that the temporary folder can be removed.
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(report, "user/Wiblet.ini  1");
}

TEST(SettingsPlace, AnInstalledCopyRunByRootKeepsItsSettingsPerUserToo)
{
    TempFolder root;
    const fs::path bin = root.path() / "usr" / WIBLET_INSTALL_BINDIR;
    const fs::path entries = root.path() / "usr" / WIBLET_INSTALL_DATADIR / "applications";
    fs::create_directories(bin);
    fs::create_directories(entries);
    std::ofstream(entries / "wiblet.desktop") << "[Desktop Entry]\n";
    EXPECT_TRUE(forms::isInstalledProgramFolder(bin));
    EXPECT_TRUE(forms::isInstalledProgramFolder(bin.string() + "/"));
    EXPECT_FALSE(forms::isInstalledProgramFolder(root.path() / "usr"));
    EXPECT_FALSE(forms::isInstalledProgramFolder(entries));
    EXPECT_FALSE(forms::isInstalledProgramFolder(fs::path(WIBLET_INSTALL_BINDIR)));
    const SettingsLocation chosen = chooseSettingsFile(bin.string(), (root.path() / "user").string());
    EXPECT_EQ(chosen.file, root.path() / "user" / "Wiblet.ini");
    EXPECT_EQ(chosen.place, SettingsPlace::UserFolder);
}

TEST(SettingsPlace, AnInstalledCopyCarriesTheSettingsAnOlderVersionKeptBesideItOver)
{
    // An older version kept them in PREFIX/bin/Wiblet.ini: they are read from there until the
    // user's file exists, and become its start at the first write; the old file stays as it was.
    TempFolder root;
    const fs::path bin = root.path() / "usr" / WIBLET_INSTALL_BINDIR;
    const fs::path entries = root.path() / "usr" / WIBLET_INSTALL_DATADIR / "applications";
    fs::create_directories(bin);
    fs::create_directories(entries);
    std::ofstream(entries / "wiblet.desktop") << "[Desktop Entry]\n";
    const std::string old = "[Option]\r\nNYOU=2\r\n[WATCH]\r\nFIX=TRUE\r\n";
    std::ofstream(bin / "Wiblet.ini", std::ios::binary) << old;
    sim::Config config;
    config.executableFolder = bin.string();
    config.perUserSettingsFolder = (root.path() / "home" / ".config" / "wiblet").string();
    const fs::path userFile = root.path() / "home" / ".config" / "wiblet" / "Wiblet.ini";
    {
        sim::SimDesktop desktop(config);
        Wiblet program(desktop);
        EXPECT_EQ(program.settings.path(), userFile);
        EXPECT_EQ(program.settings.read("Option", "NYOU"), "2");
        EXPECT_FALSE(fs::exists(userFile)) << "reading made the user's file";
        program.settings.write("LOCATION", "X", "5040");
        EXPECT_EQ(program.settings.read("WATCH", "FIX"), "TRUE");
    }
    EXPECT_EQ(fileText(userFile), old + "[LOCATION]\r\nX=5040\r\n");
    EXPECT_EQ(fileText(bin / "Wiblet.ini"), old);
    // From then on the user's file alone counts.
    std::ofstream(bin / "Wiblet.ini", std::ios::binary) << "[Option]\r\nNYOU=0\r\n";
    sim::SimDesktop desktop(config);
    Wiblet next(desktop);
    EXPECT_EQ(next.settings.read("Option", "NYOU"), "2");
}

TEST(SettingsPlace, AFailedSaveIsToldOnceOnStandardErrorWithTheFileAndTheReason)
{
    TempFolder root;
    const fs::path blocker = root.path() / "config";
    std::ofstream(blocker) << "not a folder";
    sim::Config config;
    config.executableFolder = "";
    config.perUserSettingsFolder = (blocker / "wiblet").string();
    sim::SimDesktop desktop(config);
    Wiblet program(desktop);
    ::testing::internal::CaptureStderr();
    program.settings.write("LOCATION", "X", "5040");
    program.settings.write("LOCATION", "Y", "3000");
    program.settings.write("Option", "NYOU", "1");
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "wiblet: cannot save the settings to " + (blocker / "wiblet" / "Wiblet.ini").string() +
                        ": Not a directory\n");
    EXPECT_EQ(fileText(blocker), "not a folder");
}

struct FolderCase {
    const char* name;
    // A fourth value, "file above", puts a file where the parent folder would be.
    const char* setUp;  // what stands at the path: "nothing", "file", "folder"
    bool takesNewFile;
    // Expected both as the answer of makeUserFolder and as whether a folder stands there
    // afterwards; a folder that already existed counts as made.
    bool made;
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UserFolderTest, AnswersForWhatStandsThere)
{
    const FolderCase& c = GetParam();
    TempFolder root;
    // Two levels deep, so that the "nothing" case needs the parent made as well.
    const fs::path path = root.path() / "a" / "b";
    const std::string what = c.setUp;
    if (what == "file") {
        fs::create_directory(root.path() / "a");
        std::ofstream(path) << "x";
    } else if (what == "folder") {
        fs::create_directories(path);
    } else if (what == "file above") {
        std::ofstream(root.path() / "a") << "x";
    }
    // Has to be asked before makeUserFolder: afterwards the folder of the "nothing" case would
    // exist and the answer could change.
    EXPECT_EQ(forms::folderTakesNewFile(path), c.takesNewFile);
    EXPECT_EQ(forms::makeUserFolder(path), c.made);
    EXPECT_EQ(fs::is_directory(path), c.made);
}

INSTANTIATE_TEST_SUITE_P(Folders, UserFolderTest,
                         ::testing::Values(FolderCase{"Nothing", "nothing", false, true},
                                           FolderCase{"Folder", "folder", true, true},
                                           FolderCase{"File", "file", false, false},
                                           FolderCase{"FileAbove", "file above", false, false}),
                         test_support::byCaseName);

TEST(UserFolder, OnlyAnAbsolutePathIsMade)
{
    EXPECT_FALSE(forms::makeUserFolder("relative/wiblet"));
    // Checks the first component, so even a half-made path in the current folder would be noticed.
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_FALSE(forms::makeUserFolder(""));
    EXPECT_FALSE(forms::folderTakesNewFile(""));
}

}  // namespace
}  // namespace wiblet::test
