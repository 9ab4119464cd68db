// The two programs under test, how each is started from a copy in a fresh folder, the Wine prefix the Windows
// program runs in, and the figure's ground truth (outline table and picture file).
//
// Where the programs are: the build passes their paths at compile time; the environment variables
// WIBLET_E2E_LINUX_PROGRAM and WIBLET_E2E_WINDOWS_PROGRAM override them (to test another build without
// reconfiguring). WIBLET_E2E_WINEPREFIX overrides the prefix folder.
//
// Limits: the Wine prefix is shared by every run on the machine that uses the same folder, so it is taken
// under an exclusive lock for as long as a WinePrefix object lives; Windows tests therefore run one at a time.
#pragma once

#include "process.h"
#include "x_harness.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wiblet::e2e {

enum class ProgramKind { Linux, Windows };

[[nodiscard]] std::string kindName(ProgramKind kind);
// How GoogleTest prints the program a test runs.
void PrintTo(ProgramKind kind, std::ostream* os);

struct ProgramUnderTest {
    ProgramKind kind = ProgramKind::Linux;
    std::filesystem::path path;  // the built program
    std::string fileName;        // the name its copy gets: "wiblet" or "Wiblet.exe"
    // Why it cannot be tested (not configured, not built), or empty when it can.
    [[nodiscard]] std::string problem() const;
};

[[nodiscard]] ProgramUnderTest configuredProgram(ProgramKind kind);

// How long a start may take until the figure is up: Wine starts its own services on the first start.
[[nodiscard]] Clock::duration startupDeadline(ProgramKind kind);

// The figure's outline in window pixels: the 34 bands of the figure table, top to bottom.
inline constexpr int kFigureWidth = 18;
inline constexpr int kFigureHeight = 49;
[[nodiscard]] const std::vector<Rect>& figureOutline();

// A 24-bit uncompressed bitmap file, top row first; readBitmap throws std::runtime_error on a file that is
// not such a bitmap.
using Picture = test_support::Bitmap;
using test_support::readBitmap;
[[nodiscard]] std::filesystem::path figurePicturePath();

// Where Wine takes the monitors from: RandR, its default, which on a screen cut into RandR monitors without an
// output of their own sees one monitor of the whole screen; or the Xinerama heads, which are those monitors.
enum class WineMonitors { RandR, Xinerama };

// Whose Wine prefix it is: the test's own user's, or the ordinary user's of test_support (Wine runs only in a
// prefix of the user's own, so a test run by root has a second prefix for that user, beside the first).
enum class WineUser { Own, Ordinary };

// The Wine prefix of the end-to-end runs, for the lifetime of the object: locked against other users,
// created on first use, and its wineserver (with every Windows process in it) stopped on entry and on exit.
// The prefix is set up as the tests need it: Wine draws no window decorations of its own (so that a window's
// outer rectangle is the X window's), the menu font and the Japanese font names lead to fonts with Japanese
// glyphs. A prefix made by an older harness, without these settings, is made anew (a stamp file tells).
// Where Wine takes the monitors from is set for each user of the prefix (UseXRandR), and so is the desktop's
// DPI (LogPixels, 96 unless a test asks for another); each is changed only when the last user wanted it
// otherwise. The ordinary user's prefix runs everything of its own as that user, with a home of its own
// beside the prefix that holds a copy of the X server's authority.
class WinePrefix {
public:
    WinePrefix(const Environment& xEnvironment, const std::filesystem::path& logDir,
               WineMonitors monitors = WineMonitors::RandR, int logPixels = 96, WineUser user = WineUser::Own);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    [[nodiscard]] Environment environment(Environment base) const;
    // Ends every Windows process of the prefix and its wineserver, and waits for that.
    void stopServer() const;
    // Sets the desktop's DPI (HKCU\Control Panel\Desktop, LogPixels) for the programs started from now on;
    // ends every Windows process of the prefix when it changes.
    void useLogPixels(int dpi) const;
    [[nodiscard]] static std::filesystem::path configuredDir();
    // The words put before the Windows commands of this prefix (setpriv for another user), for ProgramCopy's
    // setLauncher.
    [[nodiscard]] const std::vector<std::string>& launcher() const { return launcher_; }

private:
    // The command, run as the prefix's user.
    [[nodiscard]] std::vector<std::string> asUser(std::vector<std::string> words) const;
    void createIfNeeded() const;
    void takeMonitorsFrom(WineMonitors monitors) const;
    // A setting of the prefix is remembered in a stamp file of its folder, whose first line is its value.
    [[nodiscard]] bool stampHolds(const std::string& stampName, const std::string& wanted) const;
    void writeStamp(const std::string& stampName, const std::string& value) const;
    // Runs `wine reg` with the arguments (the stamp gone meanwhile) and returns user.reg as it is then.
    [[nodiscard]] std::string changeRegistry(const std::string& stampName, std::vector<std::string> regArguments) const;

    std::filesystem::path dir_;
    std::vector<std::string> launcher_;
    std::filesystem::path home_;  // empty: the test's own
    Environment xEnvironment_;
    std::filesystem::path logDir_;
    int lockFd_ = -1;
};

// A copy of a program in a folder of its own (its settings file lives beside it), started as a user would.
class ProgramCopy {
public:
    // `environment` holds what the X server (and Wine, for the Windows program) needs.
    ProgramCopy(const ProgramUnderTest& program, const std::filesystem::path& folder, Environment environment,
                const std::filesystem::path& logDir);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    // The environment of the next starts.
    [[nodiscard]] const Environment& environment() const { return environment_; }
    void setEnvironment(Environment environment) { environment_ = std::move(environment); }
    // Words put before the program's command line at the next starts (another user's setpriv, say).
    void setLauncher(std::vector<std::string> words) { launcher_ = std::move(words); }
    [[nodiscard]] std::filesystem::path settingsFile() const { return folder_ / "Wiblet.ini"; }
    void writeSettings(std::string_view text) const;
    // Whether a settings file exists beside the program, under any letter case.
    [[nodiscard]] bool settingsFileExists() const;
    [[nodiscard]] ChildProcess start(const std::vector<std::string>& arguments = {});

private:
    ProgramUnderTest program_;
    std::filesystem::path folder_;
    std::filesystem::path executable_;
    Environment environment_;
    std::vector<std::string> launcher_;
    std::filesystem::path logDir_;
    int starts_ = 0;
};

}  // namespace wiblet::e2e
