// Settings file operations and the process-wide counters of the stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace forms {
class Engine;
}

namespace wiblet {

class modClock {
public:
    explicit modClock(forms::Engine& engine) : engine_(engine) {}

    // The value stored under key in section of "Wiblet.ini" beside the executable, blanks
    // trimmed; the empty text when the file, the section or the key is missing.
    std::string ReadSetting(std::string_view section, std::string_view key);
    // Stores the value; a failed write changes nothing and says nothing.
    void WriteSetting(std::string_view section, std::string_view key, std::string_view value);

    // The settings file's path, built anew from the executable's folder on every call.
    std::filesystem::path SettingsPath();

    // The configured droplet count; 0 or less means unset.
    std::int32_t SnowAmount = 0;
    // The droplets of the current stream that have not finished.
    std::int32_t SnowAlive = 0;

private:
    forms::Engine& engine_;
};

}  // namespace wiblet
