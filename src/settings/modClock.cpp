#include "settings/modClock.h"

#include "forms/engine.h"
#include "settings/profile.h"

namespace wiblet {

namespace {

// The reader hands over at most this many bytes of a value (a 512-byte buffer, size 511).
constexpr std::size_t kValueBytes = 510;

std::filesystem::path fromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::filesystem::path modClock::SettingsPath()
{
    std::string folder = engine_.AppPath();
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (folder.empty() || (folder.back() != separator && folder.back() != '/')) {
        folder += separator;
    }
    folder += "Wiblet";
    folder += ".ini";
    return fromUtf8(folder);
}

std::string modClock::ReadSetting(std::string_view section, std::string_view key)
{
    std::string value = settings::readProfileString(SettingsPath(), section, key, kValueBytes);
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

void modClock::WriteSetting(std::string_view section, std::string_view key, std::string_view value)
{
    // A failed write is dropped: the running program keeps what it holds.
    static_cast<void>(settings::writeProfileString(SettingsPath(), section, key, value));
}

}  // namespace wiblet
