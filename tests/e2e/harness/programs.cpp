// The programs under test, their Wine prefix and the figure's ground truth (see programs.h).
#include "programs.h"

#include "figure/figure_shape.h"
#include "ordinary_user.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#ifndef WIBLET_E2E_LINUX_PROGRAM
#define WIBLET_E2E_LINUX_PROGRAM ""
#endif
#ifndef WIBLET_E2E_WINDOWS_PROGRAM
#define WIBLET_E2E_WINDOWS_PROGRAM ""
#endif
#ifndef WIBLET_E2E_WINEPREFIX
#define WIBLET_E2E_WINEPREFIX ""
#endif
#ifndef WIBLET_E2E_FIGURE_BMP
#define WIBLET_E2E_FIGURE_BMP ""
#endif

namespace wiblet::e2e {
namespace {

std::string fromEnvOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string kindName(ProgramKind kind)
{
    return kind == ProgramKind::Linux ? "linux" : "windows";
}

void PrintTo(ProgramKind kind, std::ostream* os)
{
    *os << kindName(kind);
}

std::string ProgramUnderTest::problem() const
{
    const std::string what = kind == ProgramKind::Linux ? "the Linux program (target wiblet)"
                                                        : "the Windows program (Wiblet.exe, preset windows-cross)";
    if (path.empty())
        return what + " is not configured in this build";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return what + " does not exist at " + path.string();
    if (kind == ProgramKind::Linux && ::access(path.c_str(), X_OK) != 0)
        return what + " at " + path.string() + " is not executable";
    return {};
}

ProgramUnderTest configuredProgram(ProgramKind kind)
{
    if (kind == ProgramKind::Linux)
        return {kind, fromEnvOr("WIBLET_E2E_LINUX_PROGRAM", WIBLET_E2E_LINUX_PROGRAM), "wiblet"};
    return {kind, fromEnvOr("WIBLET_E2E_WINDOWS_PROGRAM", WIBLET_E2E_WINDOWS_PROGRAM), "Wiblet.exe"};
}

Clock::duration startupDeadline(ProgramKind kind)
{
    return kind == ProgramKind::Linux ? 15s : 90s;
}

const std::vector<Rect>& figureOutline()
{
    // The program's own region table is the outline it must have; the unit tests hold the table
    // to its literal values and to the picture.
    static const std::vector<Rect> outline = [] {
        wiblet::OutlineTable table{};
        wiblet::fillOutlineTable(table);
        std::vector<Rect> rects;
        for (int i = 0; i < table[0].header.count; ++i) {
            const wiblet::forms::Rect& r = table[0].rects.at(static_cast<std::size_t>(i));
            rects.push_back({r.left, r.top, r.right, r.bottom});
        }
        return rects;
    }();
    return outline;
}

std::filesystem::path figurePicturePath()
{
    return fromEnvOr("WIBLET_E2E_FIGURE_BMP", WIBLET_E2E_FIGURE_BMP);
}

namespace {

// Whether every folder above path lets other users through.
bool othersReach(const std::filesystem::path& path)
{
    for (std::filesystem::path folder = path.parent_path();; folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
        if (folder == folder.root_path() || folder.empty())
            return true;
    }
}

}  // namespace

std::filesystem::path WinePrefix::configuredDir()
{
    return fromEnvOr("WIBLET_E2E_WINEPREFIX", WIBLET_E2E_WINEPREFIX);
}

WinePrefix::WinePrefix(const Environment& xEnvironment, const std::filesystem::path& logDir, WineMonitors monitors,
                       int logPixels, WineUser user)
    : dir_(configuredDir()), xEnvironment_(xEnvironment), logDir_(logDir)
{
    if (dir_.empty())
        throw std::runtime_error("no Wine prefix folder is configured");
    if (user == WineUser::Ordinary && test_support::runsAsRoot()) {
        dir_ += "-ordinary";
        // NOTE: the user must reach the prefix: where the build's folder is closed to others, it is kept in
        // the temporary folder instead, under a name of that build's.
        if (!othersReach(dir_))
            dir_ = std::filesystem::temp_directory_path() /
                   ("wiblet-e2e-wineprefix-ordinary-" + std::to_string(std::hash<std::string>{}(dir_.string())));
        launcher_ = test_support::ordinaryUserPrefix();
        home_ = dir_.string() + "-home";
    }
    std::filesystem::create_directories(dir_.parent_path());
    const auto lockFile = dir_.parent_path() / (dir_.filename().string() + ".lock");
    lockFd_ = ::open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lockFd_ < 0)
        throw std::runtime_error("cannot open " + lockFile.string());
    // Blocks while another run uses the prefix: its single-instance objects and wineserver are shared.
    if (::flock(lockFd_, LOCK_EX) != 0) {
        ::close(lockFd_);
        throw std::runtime_error("cannot lock " + lockFile.string());
    }
    try {
        if (!home_.empty()) {
            // The X server's authority of this test, which the user may read.
            std::filesystem::create_directories(home_);
            const auto authority = home_ / ".Xauthority";
            std::filesystem::copy_file(xEnvironment.get("XAUTHORITY").value_or(""), authority,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
            std::filesystem::permissions(authority,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            test_support::handToOrdinaryUser(home_);
        }
        createIfNeeded();
        stopServer();  // a crashed earlier run may have left programs in it
        takeMonitorsFrom(monitors);
        useLogPixels(logPixels);
    } catch (...) {
        ::close(lockFd_);
        throw;
    }
}

WinePrefix::~WinePrefix()
{
    try {
        stopServer();
    } catch (...) {
        // Nothing better to do in a destructor; the lock is still released below.
    }
    ::close(lockFd_);
}

Environment WinePrefix::environment(Environment base) const
{
    base.set("WINEPREFIX", dir_.string());
    base.set("WINEDEBUG", "-all");
    // NOTE: no .NET and no HTML engine: otherwise Wine offers to install them in dialogs on the test display.
    base.set("WINEDLLOVERRIDES", "mscoree,mshtml=");
    if (!home_.empty()) {
        base.set("HOME", home_.string());
        base.set("XAUTHORITY", (home_ / ".Xauthority").string());
        base.set("USER", "nobody");
        base.unset("XDG_RUNTIME_DIR");  // the test's own, which the user may not enter
    }
    return base;
}

std::vector<std::string> WinePrefix::asUser(std::vector<std::string> words) const
{
    words.insert(words.begin(), launcher_.begin(), launcher_.end());
    return words;
}

namespace {

// Bump when the prefix's settings change: an existing prefix with another stamp is made anew.
constexpr std::string_view kPrefixStamp = "wiblet end-to-end prefix 3: no decorations, Japanese menu and caption fonts";

// UTF-16LE of a UTF-8 text (regedit reads its version 5 files in UTF-16).
std::string utf16le(std::string_view utf8)
{
    std::string out;
    const auto put = [&](unsigned unit) {
        out.push_back(static_cast<char>(unit & 0xff));
        out.push_back(static_cast<char>(unit >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        unsigned code = length == 1 ? c : length == 2 ? c & 0x1fU : length == 3 ? c & 0x0fU : c & 0x07U;
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3fU);
        i += static_cast<std::size_t>(length);
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xd800 + (code >> 10));
            put(0xdc00 + (code & 0x3ff));
        } else {
            put(code);
        }
    }
    return out;
}

// A LOGFONTW as regedit's hex list: 9 points at 96 dpi, regular weight, the face name in 32 UTF-16 units.
std::string logFontHex(std::string_view face)
{
    std::vector<unsigned char> bytes;
    const auto put32 = [&](std::int32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
    };
    put32(-12);  // lfHeight: 12 pixels of character height
    put32(0);    // lfWidth
    put32(0);    // lfEscapement
    put32(0);    // lfOrientation
    put32(400);  // lfWeight
    // lfItalic, lfUnderline, lfStrikeOut, lfCharSet (DEFAULT_CHARSET), the precisions, quality, pitch
    const std::array<unsigned char, 8> flags = {0, 0, 0, 1, 0, 0, 0, 0};
    bytes.insert(bytes.end(), flags.begin(), flags.end());
    std::string name = utf16le(face);
    name.resize(64, '\0');
    bytes.insert(bytes.end(), name.begin(), name.end());
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (i > 0)
            hex += ',';
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xf];
    }
    return hex;
}

std::string prefixSettings()
{
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    // NOTE: without decorations of its own Wine leaves a window's frame to its own drawing, so the window's
    // GetWindowRect is the X window's rectangle, and the window manager adds no title bar.
    text += "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n\"Decorated\"=\"N\"\r\n\r\n";
    // NOTE: Wine's own menu font (Tahoma) has no Japanese glyphs, and Wine links no fallback to it here; the
    // caption font matters where Wine draws a title bar itself (the about box, without decorations).
    text +=
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\r\n\"MenuFont\"=hex:" + logFontHex("IPAPGothic") +
        "\r\n\"CaptionFont\"=hex:" + logFontHex("IPAPGothic") + "\r\n\r\n";
    text += "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n";
    const std::pair<const char*, const char*> substitutes[] = {
        {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"MS PMincho", "IPAPMincho"},      {"ＭＳ 明朝", "IPAMincho"},
        {"MS Mincho", "IPAMincho"},     {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
        {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"},        {"MS UI Gothic", "IPAPGothic"},
    };
    for (const auto& [name, font] : substitutes)
        text += std::string("\"") + name + "\"=\"" + font + "\"\r\n";
    return "\xff\xfe" + utf16le(text);
}

}  // namespace

void WinePrefix::createIfNeeded() const
{
    const auto ready = dir_ / ".wiblet-e2e-ready";
    {
        std::ifstream stamp(ready);
        std::string line;
        if (std::getline(stamp, line) && line == kPrefixStamp)
            return;
    }
    std::filesystem::remove_all(dir_);  // a half-made prefix from an interrupted run, or an older one
    if (!launcher_.empty()) {
        // NOTE: Wine makes a missing prefix itself, but the user may not write its parent folder.
        std::filesystem::create_directory(dir_);
        test_support::handToOrdinaryUser(dir_);
    }
    ProcessOptions boot;
    boot.argv = asUser({"wineboot", "-i"});
    boot.env = environment(xEnvironment_);
    boot.logFile = logDir_ / "wineboot.log";
    runToEnd(boot, 300s);
    ProcessOptions wait;
    wait.argv = asUser({"wineserver", "-w"});
    wait.env = boot.env;
    wait.logFile = boot.logFile;
    runToEnd(wait, 120s);
    if (!std::filesystem::exists(dir_ / "system.reg")) {
        std::ifstream log(boot.logFile);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error("wineboot did not create the prefix " + dir_.string() + ":\n" + text);
    }
    const auto settings = dir_ / "wiblet-e2e.reg";
    std::ofstream(settings, std::ios::binary) << prefixSettings();
    ProcessOptions import = boot;
    import.argv = asUser({"wine", "regedit", "/S", settings.string()});
    runToEnd(import, 120s);
    runToEnd(wait, 120s);  // the registry reaches its files when the server ends
    std::ifstream user(dir_ / "user.reg");
    const std::string text((std::istreambuf_iterator<char>(user)), std::istreambuf_iterator<char>());
    if (text.find("\"Decorated\"=\"N\"") == std::string::npos)
        throw std::runtime_error("regedit did not take the settings of the prefix " + dir_.string());
    std::ofstream(ready) << kPrefixStamp << "\n";
}

bool WinePrefix::stampHolds(const std::string& stampName, const std::string& wanted) const
{
    std::ifstream in(dir_ / stampName);
    std::string line;
    return std::getline(in, line) && line == wanted;
}

std::string WinePrefix::changeRegistry(const std::string& stampName, std::vector<std::string> regArguments) const
{
    // Unknown until the registry has it: a run that stops half-way leaves the next one to set it again.
    std::filesystem::remove(dir_ / stampName);
    ProcessOptions reg;
    reg.env = environment(xEnvironment_);
    reg.logFile = logDir_ / "wine-reg.log";
    reg.argv = asUser({"wine", "reg"});
    reg.argv.insert(reg.argv.end(), regArguments.begin(), regArguments.end());
    runToEnd(reg, 120s);
    stopServer();  // the registry reaches its files when the server ends, and a new process reads it
    std::ifstream user(dir_ / "user.reg");
    return {std::istreambuf_iterator<char>(user), std::istreambuf_iterator<char>()};
}

void WinePrefix::writeStamp(const std::string& stampName, const std::string& value) const
{
    std::ofstream(dir_ / stampName) << value << "\n";
}

void WinePrefix::takeMonitorsFrom(WineMonitors monitors) const
{
    const std::string stampFile = ".wiblet-e2e-monitors";
    const std::string wanted = monitors == WineMonitors::Xinerama ? "xinerama" : "randr";
    if (stampHolds(stampFile, wanted))
        return;
    const std::string key = "HKCU\\Software\\Wine\\X11 Driver";
    const std::string text =
        monitors == WineMonitors::Xinerama
            ? changeRegistry(stampFile, {"add", key, "/v", "UseXRandR", "/t", "REG_SZ", "/d", "N", "/f"})
            : changeRegistry(stampFile, {"delete", key, "/v", "UseXRandR", "/f"});  // fails harmlessly when not there
    if ((text.find("\"UseXRandR\"=\"N\"") != std::string::npos) != (monitors == WineMonitors::Xinerama))
        throw std::runtime_error("the Wine prefix " + dir_.string() + " did not take UseXRandR for " + wanted);
    writeStamp(stampFile, wanted);
}

void WinePrefix::useLogPixels(int dpi) const
{
    const std::string stampFile = ".wiblet-e2e-logpixels";
    if (stampHolds(stampFile, std::to_string(dpi)))
        return;
    const std::string key = "HKCU\\Control Panel\\Desktop";
    // 96 is Wine's own default: the value goes, as in a fresh prefix.
    const std::string text =
        dpi == 96
            ? changeRegistry(stampFile, {"delete", key, "/v", "LogPixels", "/f"})  // fails harmlessly when not there
            : changeRegistry(stampFile,
                             {"add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
    // The key's section of user.reg (its backslashes doubled), up to the next section.
    const auto begin = text.find("\n[Control Panel\\\\Desktop]");
    const std::string section =
        begin == std::string::npos ? std::string() : text.substr(begin + 1, text.find("\n[", begin + 1) - begin - 1);
    char dword[32];
    std::snprintf(dword, sizeof dword, "\"LogPixels\"=dword:%08x", static_cast<unsigned>(dpi));
    const bool taken =
        dpi == 96 ? section.find("\"LogPixels\"=") == std::string::npos : section.find(dword) != std::string::npos;
    if (!taken)
        throw std::runtime_error("the Wine prefix " + dir_.string() + " did not take LogPixels " + std::to_string(dpi));
    writeStamp(stampFile, std::to_string(dpi));
}

void WinePrefix::stopServer() const
{
    ProcessOptions kill;
    kill.argv = asUser({"wineserver", "-k"});
    kill.env = environment(xEnvironment_);
    kill.logFile = logDir_ / "wineserver.log";
    runToEnd(kill, 30s);  // fails harmlessly when no server runs
    ProcessOptions wait = kill;
    wait.argv = asUser({"wineserver", "-w"});
    runToEnd(wait, 30s);
}

ProgramCopy::ProgramCopy(const ProgramUnderTest& program, const std::filesystem::path& folder, Environment environment,
                         const std::filesystem::path& logDir)
    : program_(program), folder_(folder), executable_(folder / program.fileName), environment_(std::move(environment)),
      logDir_(logDir)
{
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(program_.path, executable_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(executable_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

void ProgramCopy::writeSettings(std::string_view text) const
{
    std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + settingsFile().string());
}

bool ProgramCopy::settingsFileExists() const
{
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "wiblet.ini")
            return true;
    }
    return false;
}

ChildProcess ProgramCopy::start(const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.argv = launcher_;
    if (program_.kind == ProgramKind::Windows)
        options.argv.emplace_back("wine");
    options.argv.push_back(executable_.string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = environment_;
    options.workingDir = folder_;
    // Logs stay outside the program's folder, which the tests inspect.
    options.logFile = logDir_ / (kindName(program_.kind) + "-start-" + std::to_string(++starts_) + ".log");
    return ChildProcess(options);
}

}  // namespace wiblet::e2e
