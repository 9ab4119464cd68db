#include "settings/settings_file.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "forms/engine.h"
#include "forms/file_io.h"
#include "forms/folders.h"
#include "settings/profile.h"

namespace wiblet {

namespace {

// The reader hands over at most this many bytes of a value (a 512-byte buffer, size 511).
constexpr std::size_t kValueBytes = 510;

// folder + one separator + "Wiblet.ini"; empty for an empty folder.
std::filesystem::path fileIn(std::string_view folderText)
{
    std::string folder(folderText);
    if (folder.empty()) {
        return {};
    }
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (folder.back() != separator && folder.back() != '/') {
        folder += separator;
    }
    folder += "Wiblet";
    folder += ".ini";
    // NOTE: the folder is the platform's own bytes (UTF-8 on Windows, whatever the file system
    // holds on Linux); the path is made from them unconverted.
    return std::filesystem::path(std::u8string(folder.begin(), folder.end()));
}

// Whether anything has the file's name: a file, a link (a dangling one too), even a folder. What
// cannot be looked at counts as nothing.
bool nameIsTaken(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    return !error && std::filesystem::exists(status);
}

}  // namespace

SettingsLocation chooseSettingsFile(std::string_view executableFolder, std::string_view perUserFolder)
{
    const std::filesystem::path beside = fileIn(executableFolder);
    // An installed copy never writes beside itself: with no folder of the user's it keeps none.
    if (!beside.empty() && forms::isInstalledProgramFolder(beside.parent_path())) {
        std::filesystem::path userFile = fileIn(perUserFolder);
        std::error_code error;
        const bool earlier = !userFile.empty() && std::filesystem::is_regular_file(beside, error);
        return {std::move(userFile), SettingsPlace::UserFolder, earlier ? beside : std::filesystem::path()};
    }
    const bool besideKeeps =
        !beside.empty() && (nameIsTaken(beside) || forms::folderTakesNewFile(beside.parent_path()));
    if (besideKeeps || perUserFolder.empty()) {
        return {beside, SettingsPlace::BesideExecutable, {}};
    }
    return {fileIn(perUserFolder), SettingsPlace::UserFolder, {}};
}

const SettingsLocation& SettingsFile::location()
{
    if (!location_) {
        location_ = chooseSettingsFile(engine_.executableFolder(), engine_.perUserSettingsFolder());
    }
    return *location_;
}

std::string SettingsFile::read(std::string_view section, std::string_view key)
{
    const std::filesystem::path file = path();
    if (file.empty()) {
        return {};
    }
    const std::filesystem::path& from = carriesEarlierFile() ? location().earlier : file;
    std::string value = settings::readProfileString(from, section, key, kValueBytes);
    if (const auto nul = value.find('\0'); nul != std::string::npos) {
        value.resize(nul);
    }
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = value.find_last_not_of(' ');
    return value.substr(first, last - first + 1);
}

void SettingsFile::write(std::string_view section, std::string_view key, std::string_view value)
{
    const SettingsLocation& where = location();
    const std::filesystem::path& file = where.file;
    if (file.empty()) {
        return;
    }
    // The user's folder is made only now, so that a start that changes nothing leaves no trace.
    errno = 0;
    if (where.place == SettingsPlace::UserFolder && !forms::makeUserFolder(file.parent_path())) {
        reportFailure(file, errno);
        return;
    }
    // The user's file starts as the earlier one, so that no setting kept there is lost.
    if (carriesEarlierFile()) {
        errno = 0;
        const std::optional<std::string> earlier = forms::readWholeFile(where.earlier);
        if (earlier && !forms::replaceFileAtomically(file, *earlier)) {
            reportFailure(file, errno);
            return;
        }
    }
    // A failed write is dropped: the running program keeps what it holds.
    errno = 0;
    if (!settings::writeProfileString(file, section, key, value)) {
        reportFailure(file, errno);
    }
}

bool SettingsFile::carriesEarlierFile()
{
    const SettingsLocation& where = location();
    std::error_code error;
    return !where.earlier.empty() && !std::filesystem::exists(std::filesystem::symlink_status(where.file, error));
}

void SettingsFile::reportFailure(const std::filesystem::path& file, int error) const
{
    if (onWriteFailed_) {
        // NOTE: errno is what the last failed system call left; the file layer says no more.
        onWriteFailed_(file, error != 0 ? std::generic_category().message(error) : std::string("it cannot be written"));
    }
}

}  // namespace wiblet
