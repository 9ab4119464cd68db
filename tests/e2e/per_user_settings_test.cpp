// End-to-end: an installed program in a folder its user cannot write keeps its settings in the user's
// own settings folder, and writes nothing where it is installed.
//
// The Linux program stands in a prefix of root's (PREFIX/bin/wiblet) and runs as an ordinary user with a
// home of its own: its file is ~/.config/wiblet/Wiblet.ini, in folders it makes for itself alone. The
// Windows program stands in a folder that takes no new file (Wine reads a folder's security from its mode
// bits, so a folder with no write bit refuses new files to Wine's root too): its file is
// %APPDATA%\Wiblet\Wiblet.ini in the Wine prefix.
#include "program_fixture.h"

#include "ordinary_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace wiblet::e2e {
namespace {

namespace fs = std::filesystem;

// Every path under root, relative to it.
std::set<std::string> treeOf(const fs::path& root)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(entry.path().lexically_relative(root).generic_string());
    return names;
}

std::string describe(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += "\n  " + name;
    return text;
}

unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 0U;
}

uid_t ownerOf(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

constexpr fs::perms kReadAndSearch = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// The ink of the check mark column of an item, left of where the captions begin (the about item never
// carries a check mark, so its ink starts where the captions do).
int checkMarkInk(const OpenMenu& amounts, const OpenMenu& menu, const MenuRow& row)
{
    const int captionLeft = menu.picture.items()[static_cast<std::size_t>(MenuItem::About)].inkLeft - menu.window.left;
    return amounts.picture.inkIn({amounts.window.left, row.top, amounts.window.left + captionLeft - 2, row.bottom});
}

class PerUserSettings : public ProgramTest {
protected:
    // Puts the program where it is installed and returns that copy; the user's settings file is then at
    // userFile_.
    ProgramCopy& install()
    {
        if (kind() == ProgramKind::Linux)
            return installForOrdinaryUser();
        return installInReadOnlyFolder();
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (!installedIn_.empty())
            fs::permissions(installedIn_, fs::perms::owner_all, fs::perm_options::add, ignored);
        if (kind() == ProgramKind::Windows && !userFile_.empty())
            fs::remove_all(userFile_.parent_path(), ignored);
        ProgramTest::TearDown();
    }

    std::unique_ptr<ProgramCopy> installed_;
    fs::path prefix_;       // what must stay as it was
    fs::path installedIn_;  // the folder of the installed program
    fs::path userFile_;     // where the user's settings are to go
    fs::path userHome_;

private:
    ProgramCopy& installForOrdinaryUser()
    {
        // The test's folder is private; the ordinary user may pass through it to what it is given.
        fs::permissions(scratchDir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        prefix_ = scratchDir() / "prefix";
        installedIn_ = prefix_ / "bin";
        fs::create_directories(installedIn_);
        installed_ = std::make_unique<ProgramCopy>(configuredProgram(kind()), installedIn_, baseEnvironment(),
                                                   scratchDir() / "logs");
        fs::permissions(installedIn_, kReadAndSearch);
        fs::permissions(prefix_, kReadAndSearch);

        // The user's own home, runtime folder and X authority.
        userHome_ = scratchDir() / "home";
        const fs::path runtime = scratchDir() / "user-runtime";
        fs::create_directories(userHome_);
        fs::create_directories(runtime);
        const fs::path authority = userHome_ / ".Xauthority";
        fs::copy_file(*baseEnvironment().get("XAUTHORITY"), authority);
        fs::permissions(authority, fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(userHome_, fs::perms::owner_all);
        fs::permissions(runtime, fs::perms::owner_all);
        test_support::handToOrdinaryUser(userHome_);
        test_support::handToOrdinaryUser(runtime);

        Environment environment = baseEnvironment();
        environment.set("HOME", userHome_.string());
        environment.set("XAUTHORITY", authority.string());
        environment.set("XDG_RUNTIME_DIR", runtime.string());
        environment.unset("XDG_CONFIG_HOME");
        environment.set("USER", test_support::runsAsRoot() ? "nobody" : environment.get("USER").value_or(""));
        installed_->setEnvironment(environment);
        installed_->setLauncher(test_support::ordinaryUserPrefix());
        userFile_ = userHome_ / ".config" / "wiblet" / "Wiblet.ini";
        return *installed_;
    }

    ProgramCopy& installInReadOnlyFolder()
    {
        prefix_ = scratchDir() / "Program Files";
        installedIn_ = prefix_ / "Wiblet";
        fs::create_directories(installedIn_);
        installed_ = std::make_unique<ProgramCopy>(configuredProgram(kind()), installedIn_, baseEnvironment(),
                                                   scratchDir() / "logs");
        fs::permissions(installedIn_, kReadAndSearch);
        // NOTE: Wine names the user's profile folder after the Unix account.
        const passwd* account = ::getpwuid(::geteuid());
        userFile_ = WinePrefix::configuredDir() / "drive_c" / "users" / (account != nullptr ? account->pw_name : "") /
                    "AppData" / "Roaming" / "Wiblet" / "Wiblet.ini";
        std::error_code ignored;
        fs::remove_all(userFile_.parent_path(), ignored);
        return *installed_;
    }
};

TEST_P(PerUserSettings, KeepsAMenuChoiceAndADragAcrossARestartAndWritesNothingWhereItIsInstalled)
{
    ProgramCopy& copy = install();
    const std::set<std::string> installedTree = treeOf(prefix_);

    start(copy);
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    // Start-up reads and writes nothing.
    EXPECT_FALSE(fs::exists(userFile_.parent_path())) << "start-up made the settings folder";

    ASSERT_TRUE(chooseAmount(*figure, AmountItem::Much));
    const auto stored = [&](const char* section, const char* key) {
        return iniValue(fileText(userFile_), section, key);
    };
    ASSERT_TRUE(pollUntil(5s, [&] { return stored("Option", "NYOU") == "2"; }))
        << "the menu choice is not in " << userFile_ << ":\n"
        << fileText(userFile_);
    dragBy(*figure, -300, 100);
    const int left = figure->left - 300;
    const int top = figure->top + 100;
    ASSERT_TRUE(pollUntil(5s,
                          [&] {
                              return stored("LOCATION", "X") == std::to_string(left * 15) &&
                                     stored("LOCATION", "Y") == std::to_string(top * 15);
                          }))
        << "the drag is not in " << userFile_ << ":\n"
        << fileText(userFile_);

    EXPECT_EQ(treeOf(prefix_), installedTree)
        << "the program wrote where it is installed:" << describe(treeOf(prefix_));
    if (kind() == ProgramKind::Linux) {
        // Made by the program, for its user alone.
        for (const fs::path& folder : {userHome_ / ".config", userHome_ / ".config" / "wiblet"}) {
            EXPECT_EQ(modeOf(folder), 0700U) << folder;
            EXPECT_EQ(ownerOf(folder), ownerOf(userHome_)) << folder;
        }
    }

    // The next start reads the same file: the figure stands where it was dragged, much is checked.
    stopPrograms();
    const std::string settings = fileText(userFile_);
    start(copy);
    const auto again = waitForFigure();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->left, left);
    EXPECT_EQ(again->top, top);
    const auto menu = openMenu(*again);
    ASSERT_TRUE(menu);
    const auto amounts = openAmountMenu(*menu);
    ASSERT_TRUE(amounts);
    ASSERT_EQ(amounts->picture.items().size(), static_cast<std::size_t>(kAmountItems)) << amounts->picture.describe();
    std::vector<int> ink;
    for (const auto& row : amounts->picture.items())
        ink.push_back(checkMarkInk(*amounts, *menu, row));
    EXPECT_GT(ink[2], ink[0] + 3) << "much shows no check mark\n" << amounts->picture.describe();
    EXPECT_GT(ink[2], ink[1] + 3) << "much shows no check mark\n" << amounts->picture.describe();
    closeMenus();
    stopPrograms();
    EXPECT_EQ(fileText(userFile_), settings) << "the second start changed the settings";
    EXPECT_EQ(treeOf(prefix_), installedTree)
        << "the program wrote where it is installed:" << describe(treeOf(prefix_));
}

using PerUserSettingsLink = PerUserSettings;

// In a ~/.config that others may write, someone else's link in the settings folder's place leads to a
// folder of the user's: the program does not follow it, and the user's file there keeps its text.
TEST_P(PerUserSettingsLink, FolderLinkThatSomeoneElseCouldHavePlantedIsNotFollowed)
{
    ProgramCopy& copy = install();
    const fs::path config = userHome_ / ".config";
    const fs::path victim = userHome_ / "precious";
    fs::create_directories(config);
    fs::create_directories(victim);
    const std::string kept = settingsText({"; the user's own file", "[Option]", "NYOU=0"});
    {
        std::ofstream out(victim / "Wiblet.ini", std::ios::binary);
        out << kept;
    }
    test_support::handToOrdinaryUser(config);
    test_support::handToOrdinaryUser(victim);
    fs::permissions(config, fs::perms::all, fs::perm_options::replace);
    fs::create_symlink("../precious", config / "wiblet");
    // NOTE: only root can give the link to another user; the user's own link is just as untrusted there.
    constexpr uid_t kSomeoneElse = 4242;
    ASSERT_EQ(::lchown((config / "wiblet").c_str(), kSomeoneElse, kSomeoneElse), 0) << "the link stays the user's";

    ChildProcess& process = start(copy);
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    ASSERT_TRUE(chooseAmount(*figure, AmountItem::Much));
    ASSERT_TRUE(choose(*figure, MenuItem::Exit));
    ASSERT_TRUE(process.waitExit(startupDeadline(kind()))) << "the program still runs after its exit";

    EXPECT_EQ(fileText(victim / "Wiblet.ini"), kept) << "the save followed the planted link";
    EXPECT_EQ(treeOf(victim), std::set<std::string>{"Wiblet.ini"});
    EXPECT_TRUE(fs::is_symlink(config / "wiblet"));
}

// An installed copy (the Linux program in the bin folder of a prefix beside the install's desktop
// entry; the Windows program in Wine's own Program Files) keeps its settings per user even where it
// could write beside itself: run by root, and (Linux) by an ordinary user whom the prefix belongs to.
TEST_P(PerUserSettings, AnInstalledCopyWritesNothingUnderItsPrefixWhoeverRunsIt)
{
    struct Run {
        const char* who;
        Environment environment;
        std::vector<std::string> launcher;
        fs::path userFile;
    };
    std::vector<Run> runs;
    if (kind() == ProgramKind::Linux) {
        fs::permissions(scratchDir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        prefix_ = scratchDir() / "prefix";
        installedIn_ = prefix_ / "bin";
        installed_ = std::make_unique<ProgramCopy>(configuredProgram(kind()), installedIn_, baseEnvironment(),
                                                   scratchDir() / "logs");
        fs::create_directories(prefix_ / "share" / "applications");
        fs::copy_file(WIBLET_E2E_DESKTOP_ENTRY, prefix_ / "share" / "applications" / "wiblet.desktop");

        const fs::path ownHome = scratchDir() / "own-home";
        fs::create_directories(ownHome);
        Environment own = baseEnvironment();
        own.set("HOME", ownHome.string());
        own.unset("XDG_CONFIG_HOME");
        runs.push_back({"its installer (root)", own, {}, ownHome / ".config" / "wiblet" / "Wiblet.ini"});

        if (test_support::runsAsRoot()) {
            // The prefix is the ordinary user's own: the copy could write beside itself.
            const fs::path home = scratchDir() / "user-home";
            const fs::path runtime = scratchDir() / "user-runtime";
            fs::create_directories(home);
            fs::create_directories(runtime);
            const fs::path authority = home / ".Xauthority";
            fs::copy_file(*baseEnvironment().get("XAUTHORITY"), authority);
            test_support::handToOrdinaryUser(home);
            test_support::handToOrdinaryUser(runtime);
            test_support::handToOrdinaryUser(prefix_);
            Environment user = own;
            user.set("HOME", home.string());
            user.set("XAUTHORITY", authority.string());
            user.set("XDG_RUNTIME_DIR", runtime.string());
            user.set("USER", "nobody");
            runs.push_back({"an ordinary user", user, test_support::ordinaryUserPrefix(),
                            home / ".config" / "wiblet" / "Wiblet.ini"});
        }
    } else {
        prefix_ = WinePrefix::configuredDir() / "drive_c" / "Program Files" / "Wiblet e2e";
        installedIn_ = prefix_;
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
        installed_ = std::make_unique<ProgramCopy>(configuredProgram(kind()), installedIn_, baseEnvironment(),
                                                   scratchDir() / "logs");
        const passwd* account = ::getpwuid(::geteuid());
        userFile_ = WinePrefix::configuredDir() / "drive_c" / "users" / (account != nullptr ? account->pw_name : "") /
                    "AppData" / "Roaming" / "Wiblet" / "Wiblet.ini";
        fs::remove_all(userFile_.parent_path(), ignored);
        runs.push_back({"its installer", baseEnvironment(), {}, userFile_});
    }
    const std::set<std::string> installedTree = treeOf(prefix_);

    for (const Run& run : runs) {
        SCOPED_TRACE(run.who);
        installed_->setEnvironment(run.environment);
        installed_->setLauncher(run.launcher);
        start(*installed_);
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);
        ASSERT_TRUE(chooseAmount(*figure, AmountItem::Much));
        EXPECT_TRUE(pollUntil(5s, [&] { return iniValue(fileText(run.userFile), "Option", "NYOU") == "2"; }))
            << "the menu choice is not in " << run.userFile;
        stopPrograms();
        EXPECT_EQ(treeOf(prefix_), installedTree)
            << "the program wrote where it is installed:" << describe(treeOf(prefix_));
    }
    if (kind() == ProgramKind::Windows) {
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
        installedIn_.clear();
    }
}

}  // namespace

WIBLET_E2E_FOR_BOTH_PROGRAMS(PerUserSettings);
// NOTE: Linux only: Wine shows no link as a link in a folder's path.
INSTANTIATE_TEST_SUITE_P(Programs, PerUserSettingsLink, ::testing::Values(ProgramKind::Linux), programName);

}  // namespace wiblet::e2e
