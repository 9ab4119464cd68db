// End-to-end: the settings file as each program saves it where a user keeps it: through a symbolic
// link, beside a dangling one, with permissions of its own, after an interrupted save, and where the
// user may not write it.
#include "program_fixture.h"

#include "ordinary_user.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace wiblet::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kStored = settingsText({"[Option]", "NYOU=0", "[LOCATION]", "X=3000", "Y=4500"});
const std::string kUntouched = "a file of the user's\n";
// A file whose amount is longer than the one the menu's "much" saves: the new text is one byte shorter.
const std::string kStoredLonger = settingsText({"[Option]", "NYOU=10", "[LOCATION]", "X=3000", "Y=4500"});
const std::string kSavedShorter = settingsText({"[Option]", "NYOU=2", "[LOCATION]", "X=3000", "Y=4500"});

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// The names beside the program, sorted.
std::vector<std::string> namesBeside(const ProgramCopy& copy, const std::string& programName)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(copy.folder())) {
        if (entry.path().filename() != programName)
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string programFileName(ProgramKind kind)
{
    return configuredProgram(kind).fileName;
}

struct Status {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

std::optional<Status> statusOf(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Status{info.st_mode, info.st_uid, info.st_gid};
}

// NOTE: Wine keeps a file's DOS attributes in the extended attribute user.DOSATTRIB, as Samba does:
// the attributes as a hexadecimal number.
constexpr const char* kDosAttributes = "user.DOSATTRIB";
constexpr unsigned kHidden = 0x2;

void makeHiddenForWine(const fs::path& file)
{
    const std::string value = "0x2";
    if (::setxattr(file.c_str(), kDosAttributes, value.data(), value.size(), 0) != 0)
        throw std::runtime_error("cannot set the attributes of " + file.string());
}

bool isHiddenForWine(const fs::path& file)
{
    std::array<char, 64> value{};
    const ssize_t length = ::getxattr(file.c_str(), kDosAttributes, value.data(), value.size() - 1);
    return length > 0 &&
           (std::stoul(std::string(value.data(), static_cast<std::size_t>(length)), nullptr, 16) & kHidden) != 0;
}

class SettingsFileSave : public ProgramTest {
protected:
    // Starts the copy, chooses "much" in its menu and then exit: once the program has ended, the save
    // of the choice is over.
    void chooseMuchThenExit(ProgramCopy& copy)
    {
        ChildProcess& process = start(copy);
        const auto figure = waitForFigure();
        ASSERT_TRUE(figure);
        ASSERT_TRUE(chooseAmount(*figure, AmountItem::Much));
        ASSERT_TRUE(choose(*figure, MenuItem::Exit));
        const auto status = process.waitExit(startupDeadline(kind()));
        ASSERT_TRUE(status) << "the program still runs after 終了";
    }
};

TEST_P(SettingsFileSave, KeepsWhatItFindsAndLeavesNoTemporary)
{
    struct Case {
        const char* name;
        // Lays out the settings in the program's folder.
        void (*layOut)(const fs::path& folder);
        // What the folder holds after a choice in the menu, the program left out; nothing: not asked.
        std::optional<std::vector<std::string>> names;
        // The file that holds the settings then (relative to the folder), and the amount stored in it;
        // empty: none.
        std::string holder;
        std::string amount;
        // Only the Windows program knows of the hidden attribute, which it must keep.
        bool hiddenForWindows = false;
        // A file of the user's that must keep its text; empty: none.
        std::string untouched = {};
        // The whole text the holder must have then; empty: not asked.
        std::string wholeText = {};
    };
    const std::vector<Case> cases = {
        {"a symbolic link to another folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "store");
             writeFile(folder / "store" / "real.ini", kStored);
             fs::create_symlink("store/real.ini", folder / "Wiblet.ini");
         },
         std::vector<std::string>{"Wiblet.ini", "store"}, "store/real.ini", "2"},
        // Written in place: the text is cut to its new length.
        {"a symbolic link to a longer file",
         [](const fs::path& folder) {
             fs::create_directory(folder / "store");
             writeFile(folder / "store" / "real.ini", kStoredLonger);
             fs::create_symlink("store/real.ini", folder / "Wiblet.ini");
         },
         std::vector<std::string>{"Wiblet.ini", "store"}, "store/real.ini", "2", false, "", kSavedShorter},
        // Written in place, so that the other name sees the new settings too.
        {"a hard link",
         [](const fs::path& folder) {
             writeFile(folder / "other.ini", kStoredLonger);
             fs::create_hard_link(folder / "other.ini", folder / "Wiblet.ini");
         },
         std::vector<std::string>{"Wiblet.ini", "other.ini"}, "other.ini", "2", false, "", kSavedShorter},
        {"a dangling symbolic link",
         [](const fs::path& folder) { fs::create_symlink("missing.ini", folder / "Wiblet.ini"); },
         std::vector<std::string>{"Wiblet.ini"}, "", ""},
        {"a file only its owner may read and write",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini", kStored);
             fs::permissions(folder / "Wiblet.ini", fs::perms::owner_read | fs::perms::owner_write,
                             fs::perm_options::replace);
         },
         std::vector<std::string>{"Wiblet.ini"}, "Wiblet.ini", "2"},
        {"a file that others may write too",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini", kStored);
             fs::permissions(folder / "Wiblet.ini",
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                             fs::perm_options::replace);
         },
         std::vector<std::string>{"Wiblet.ini"}, "Wiblet.ini", "2"},
        {"a hidden file",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini", kStored);
             makeHiddenForWine(folder / "Wiblet.ini");
         },
         std::vector<std::string>{"Wiblet.ini"}, "Wiblet.ini", "2", true},
        {"the temporary of an interrupted save",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini", kStored);
             writeFile(folder / "Wiblet.ini.tmp", settingsText({"[Option]", "NYOU=1"}));
         },
         std::vector<std::string>{"Wiblet.ini"}, "Wiblet.ini", "2"},
        // Removing the link would be as good as keeping it; following it is not.
        {"a link in the temporary's place",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini", kStored);
             writeFile(folder / "own.txt", kUntouched);
             fs::create_symlink("own.txt", folder / "Wiblet.ini.tmp");
         },
         std::nullopt, "Wiblet.ini", "2", false, "own.txt"},
        {"the temporary of an interrupted first save",
         [](const fs::path& folder) {
             writeFile(folder / "Wiblet.ini.tmp", settingsText({"[Option]", "NYOU=1"}));
         },
         std::vector<std::string>{"Wiblet.ini"}, "Wiblet.ini", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hiddenForWindows && kind() != ProgramKind::Windows)
            continue;
        ProgramCopy& copy = freshCopy();
        // Whatever the umask: a symbolic link is followed only in a folder that nobody else may write.
        fs::permissions(copy.folder(),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        fs::perm_options::replace);
        c.layOut(copy.folder());
        std::optional<Status> before;
        std::optional<std::string> link;
        if (!c.holder.empty())
            before = statusOf(copy.folder() / c.holder);
        if (fs::is_symlink(copy.folder() / "Wiblet.ini"))
            link = fs::read_symlink(copy.folder() / "Wiblet.ini").string();

        chooseMuchThenExit(copy);
        if (HasFatalFailure())
            return;
        if (c.names) {
            EXPECT_EQ(namesBeside(copy, programFileName(kind())), *c.names);
        }
        if (!c.untouched.empty()) {
            EXPECT_EQ(fileText(copy.folder() / c.untouched), kUntouched);
        }
        if (link) {
            const bool stillALink = fs::is_symlink(copy.folder() / "Wiblet.ini");
            EXPECT_TRUE(stillALink) << "the link became a plain file";
            if (stillALink) {
                EXPECT_EQ(fs::read_symlink(copy.folder() / "Wiblet.ini").string(), *link);
            }
        }
        if (!c.holder.empty()) {
            const fs::path holder = copy.folder() / c.holder;
            EXPECT_EQ(iniValue(fileText(holder), "Option", "NYOU"), c.amount) << fileText(holder);
            if (!c.wholeText.empty()) {
                EXPECT_EQ(fileText(holder), c.wholeText);
            }
            const auto after = statusOf(holder);
            ASSERT_TRUE(after);
            if (c.hiddenForWindows) {
                EXPECT_TRUE(isHiddenForWine(holder)) << "the file lost its hidden attribute";
            }
            if (before) {
                EXPECT_EQ(after->mode, before->mode) << "permissions changed";
                EXPECT_EQ(after->owner, before->owner);
                EXPECT_EQ(after->group, before->group);
            }
        }
    }
}

// The lines of a settings text but the place's two values, which a save of a drag rewrites.
std::string withoutPlace(const std::string& text)
{
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) != 0 && line.rfind("Y=", 0) != 0)
            kept += line + "\n";
    }
    return kept;
}

// A drag of the figure by the given offset done quickly: what matters is the save at its release.
void quickDrag(Display* display, const WindowState& figure, int dx)
{
    const Point from = visiblePixel(figure);
    movePointer(display, from.x, from.y);
    sleepFor(60ms);
    pressButton(display, 1);
    sleepFor(120ms);
    for (int step = 1; step <= 4; ++step) {
        movePointer(display, from.x + dx * step / 4, from.y);
        sleepFor(30ms);
    }
    sleepFor(60ms);
    releaseButton(display, 1);
}

// A kill at any moment of the save that follows a drag leaves the whole old file or the whole new one, and
// what the next save finds is what the user had: never no file, never a file without the user's lines.
TEST_P(SettingsFileSave, AKillDuringTheSaveOfADragLeavesTheWholeFile)
{
    const std::string stored = settingsText(
        {"; the user's own note", "[Option]", "NYOU=2", "[Mine]", "colour=blue", "[LOCATION]", "X=15000", "Y=6000"});
    ProgramCopy& copy = program();
    copy.writeSettings(stored);
    const std::string kept = withoutPlace(stored);
    constexpr int kKills = 100;
    std::mt19937 random(20270104);
    // The save comes 5 to 30 ms after the release. The kill falls at a random moment of that time or, once
    // the save's temporary shows (a file system without unnamed files, or the Windows program), at a random
    // moment of the few milliseconds that the save has left.
    std::uniform_int_distribution<int> killAfterRelease(0, 30000);
    std::uniform_int_distribution<int> killAfterTemporary(0, 4000);
    const fs::path temporary = copy.folder() / "Wiblet.ini.tmp";
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        ASSERT_TRUE(pollUntil(10s, [&] { return figures().empty(); })) << "the killed program's figure stays";
        ChildProcess& process = start(copy);
        const auto shown = waitForFigure();
        ASSERT_TRUE(shown);
        // The figure at the place the file holds, where the program puts it before the drag can begin.
        const std::string before = fileText(copy.settingsFile());
        const int savedLeft = std::stoi(iniValue(before, "LOCATION", "X").value_or("0")) / 15;
        std::optional<WindowState> figure = shown;
        pollUntil(5s, [&] {
            for (const auto& w : figures())
                figure = w;
            return figure->left == savedLeft;
        });
        std::error_code ignored;
        fs::remove(temporary, ignored);  // what the last kill left, so that only this save's shows
        quickDrag(display(), *figure, round % 2 == 0 ? 40 : -40);
        const auto killAt = Clock::now() + std::chrono::microseconds(killAfterRelease(random));
        while (Clock::now() < killAt) {
            if (fs::exists(temporary, ignored)) {
                sleepFor(std::chrono::microseconds(killAfterTemporary(random)));
                break;
            }
            sleepFor(100us);
        }
        ASSERT_EQ(::kill(process.pid(), SIGKILL), 0);
        ASSERT_TRUE(process.waitExit(10s));

        ASSERT_TRUE(fs::is_regular_file(copy.settingsFile())) << "no settings file after the kill";
        const std::string after = fileText(copy.settingsFile());
        ASSERT_EQ(withoutPlace(after), kept) << after;
        ASSERT_TRUE(iniValue(after, "LOCATION", "X") && iniValue(after, "LOCATION", "Y")) << after;
        for (const auto& name : namesBeside(copy, programFileName(kind()))) {
            ASSERT_TRUE(name == "Wiblet.ini" || name == "Wiblet.ini.tmp") << "left beside the file: " << name;
        }
    }
    // A save that runs to its end removes what a killed one left.
    ASSERT_TRUE(pollUntil(10s, [&] { return figures().empty(); }));
    start(copy);
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const std::string before = fileText(copy.settingsFile());
    quickDrag(display(), *figure, 40);
    EXPECT_TRUE(pollUntil(10s, [&] { return fileText(copy.settingsFile()) != before; }))
        << "the drag saved no new place";
    stopPrograms();
    EXPECT_EQ(withoutPlace(fileText(copy.settingsFile())), kept);
    EXPECT_EQ(namesBeside(copy, programFileName(kind())), std::vector<std::string>{"Wiblet.ini"});
}

// Root writes whatever the permission bits say; a root without its privileges writes as any user does.
std::vector<std::string> unprivilegedLauncher()
{
    return {"setpriv", "--inh-caps=-all", "--bounding-set=-all"};
}

TEST_P(SettingsFileSave, LeavesAFileThatTheUserMayNotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the file of another user";
    // Another user's file that only its owner may write, in a folder of the user's own: the folder would
    // let a replacement in, the file itself does not.
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    ProgramCopy& copy = program();
    copy.writeSettings(kStored);
    ASSERT_EQ(::chown(copy.settingsFile().c_str(), kNobody, kNogroup), 0);
    fs::permissions(copy.settingsFile(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    const auto before = statusOf(copy.settingsFile());
    ASSERT_TRUE(before);
    copy.setLauncher(unprivilegedLauncher());
    chooseMuchThenExit(copy);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(fileText(copy.settingsFile()), kStored);
    const auto after = statusOf(copy.settingsFile());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->owner, kNobody) << "the file was replaced by one of the user's";
    EXPECT_EQ(after->mode, before->mode);
    EXPECT_EQ(namesBeside(copy, programFileName(kind())), std::vector<std::string>{"Wiblet.ini"});
}

// A file that the user may write, in a folder where the user may make no file: no temporary can be made, so the
// save writes the file in place, cut to the new text's length, and keeps the user's own lines.
TEST_P(SettingsFileSave, WritesInPlaceInAFolderThatTakesNoNewFile)
{
    const std::string stored = settingsText(
        {"; the user's own note", "[Option]", "NYOU=10", "[Mine]", "colour=blue", "[LOCATION]", "X=3000", "Y=4500"});
    const std::string saved = settingsText(
        {"; the user's own note", "[Option]", "NYOU=2", "[Mine]", "colour=blue", "[LOCATION]", "X=3000", "Y=4500"});
    // The test's folder is private; the ordinary user may pass through it to what it is given.
    fs::permissions(scratchDir(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ProgramCopy& copy = program();
    copy.writeSettings(stored);
    test_support::handToOrdinaryUser(copy.settingsFile());
    fs::permissions(copy.folder(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);

    // NOTE: as root, Wine writes into any folder and refuses a prefix of another user's: the ordinary user
    // runs the program under a prefix of that user's own.
    std::optional<WinePrefix> ownWine;
    if (test_support::runsAsRoot()) {
        if (kind() == ProgramKind::Windows) {
            ownWine.emplace(baseEnvironment(), scratchDir() / "logs", WineMonitors::RandR, 96, WineUser::Ordinary);
            copy.setEnvironment(ownWine->environment(baseEnvironment()));
        } else {
            const fs::path home = scratchDir() / "user-home";
            const fs::path runtime = scratchDir() / "user-runtime";
            fs::create_directories(home);
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            fs::copy_file(*baseEnvironment().get("XAUTHORITY"), home / ".Xauthority");
            test_support::handToOrdinaryUser(home);
            test_support::handToOrdinaryUser(runtime);
            Environment environment = baseEnvironment();
            environment.set("HOME", home.string());
            environment.set("XAUTHORITY", (home / ".Xauthority").string());
            environment.set("XDG_RUNTIME_DIR", runtime.string());
            environment.set("USER", "nobody");
            copy.setEnvironment(environment);
        }
        copy.setLauncher(test_support::ordinaryUserPrefix());
    }
    chooseMuchThenExit(copy);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(fileText(copy.settingsFile()), saved);
    const auto after = statusOf(copy.settingsFile());
    ASSERT_TRUE(after);
    if (test_support::runsAsRoot()) {
        EXPECT_EQ(after->owner, test_support::kOrdinaryUid);
    }
    EXPECT_EQ(namesBeside(copy, programFileName(kind())), std::vector<std::string>{"Wiblet.ini"});
}

WIBLET_E2E_FOR_BOTH_PROGRAMS(SettingsFileSave);

}  // namespace
}  // namespace wiblet::e2e
