#include "settings/settings_file.h"

#include "forms/engine.h"
#include "settings/profile.h"

namespace wiblet {

namespace {

// The reader hands over at most this many bytes of a value (a 512-byte buffer, size 511).
constexpr std::size_t kValueBytes = 510;

}  // namespace

std::filesystem::path SettingsFile::path()
{
    std::string folder = engine_.executableFolder();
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

std::string SettingsFile::read(std::string_view section, std::string_view key)
{
    const std::filesystem::path file = path();
    if (file.empty()) {
        return {};
    }
    std::string value = settings::readProfileString(file, section, key, kValueBytes);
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
    const std::filesystem::path file = path();
    if (file.empty()) {
        return;
    }
    // A failed write is dropped: the running program keeps what it holds.
    static_cast<void>(settings::writeProfileString(file, section, key, value));
}

}  // namespace wiblet
