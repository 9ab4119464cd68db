// The programs under test, their Wine prefix and the figure's ground truth (see programs.h).
#include "programs.h"

#include "figure/mod_RGN_Data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

std::string kindName(ProgramKind kind)
{
    return kind == ProgramKind::Linux ? "linux" : "windows";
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
        wiblet::RegionTable table{};
        wiblet::FillRegionData(table);
        std::vector<Rect> rects;
        for (int i = 0; i < table[0].rdh.nCount; ++i) {
            const wiblet::RECT& r = table[0].Buffer.at(static_cast<std::size_t>(i));
            rects.push_back({r.left, r.top, r.right, r.bottom});
        }
        return rects;
    }();
    return outline;
}

Picture readBitmap(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the picture " + file.string());
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        throw std::runtime_error(file.string() + " is not a bitmap");
    const std::uint32_t offset = le32(b, 10);
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    if (le16(b, 28) != 24 || le32(b, 30) != 0 || width <= 0 || height == 0 || width > 4096 || height > 4096 ||
        height < -4096)
        throw std::runtime_error(file.string() + " is not an uncompressed 24-bit bitmap");
    const int rows = height < 0 ? -height : height;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (offset + stride * static_cast<std::size_t>(rows) > b.size())
        throw std::runtime_error(file.string() + " is cut short");
    Picture picture{width, rows, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width * rows));
    for (int y = 0; y < rows; ++y) {
        const int stored = height < 0 ? y : rows - 1 - y;  // rows are stored bottom-up unless the height is negative
        const std::size_t row = offset + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < width; ++x) {
            const std::size_t p = row + static_cast<std::size_t>(x) * 3;
            picture.pixels.push_back({b[p + 2], b[p + 1], b[p]});
        }
    }
    return picture;
}

std::filesystem::path figurePicturePath()
{
    return fromEnvOr("WIBLET_E2E_FIGURE_BMP", WIBLET_E2E_FIGURE_BMP);
}

std::filesystem::path WinePrefix::configuredDir()
{
    return fromEnvOr("WIBLET_E2E_WINEPREFIX", WIBLET_E2E_WINEPREFIX);
}

WinePrefix::WinePrefix(const Environment& xEnvironment, const std::filesystem::path& logDir)
    : dir_(configuredDir()), xEnvironment_(xEnvironment), logDir_(logDir)
{
    if (dir_.empty())
        throw std::runtime_error("no Wine prefix folder is configured");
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
        createIfNeeded();
        stopServer();  // a crashed earlier run may have left programs in it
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
    return base;
}

void WinePrefix::createIfNeeded() const
{
    const auto ready = dir_ / ".wiblet-e2e-ready";
    if (std::filesystem::exists(ready))
        return;
    std::filesystem::remove_all(dir_);  // a half-made prefix from an interrupted run
    ProcessOptions boot;
    boot.argv = {"wineboot", "-i"};
    boot.env = environment(xEnvironment_);
    boot.logFile = logDir_ / "wineboot.log";
    runToEnd(boot, 300s);
    ProcessOptions wait;
    wait.argv = {"wineserver", "-w"};
    wait.env = boot.env;
    wait.logFile = boot.logFile;
    runToEnd(wait, 120s);
    if (!std::filesystem::exists(dir_ / "system.reg")) {
        std::ifstream log(boot.logFile);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error("wineboot did not create the prefix " + dir_.string() + ":\n" + text);
    }
    std::ofstream(ready) << "created by the end-to-end tests\n";
}

void WinePrefix::stopServer() const
{
    ProcessOptions kill;
    kill.argv = {"wineserver", "-k"};
    kill.env = environment(xEnvironment_);
    kill.logFile = logDir_ / "wineserver.log";
    runToEnd(kill, 30s);  // fails harmlessly when no server runs
    ProcessOptions wait = kill;
    wait.argv = {"wineserver", "-w"};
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
    if (program_.kind == ProgramKind::Windows)
        options.argv = {"wine"};
    options.argv.push_back(executable_.string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = environment_;
    options.workingDir = folder_;
    // Logs stay outside the program's folder, which the tests inspect.
    options.logFile = logDir_ / (kindName(program_.kind) + "-start-" + std::to_string(++starts_) + ".log");
    return ChildProcess(options);
}

}  // namespace wiblet::e2e
