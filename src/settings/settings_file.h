// The settings file, "Wiblet.ini" beside the executable: the program's only lasting state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wiblet::forms {
class Engine;
}

namespace wiblet {

class SettingsFile {
public:
    explicit SettingsFile(forms::Engine& engine) : engine_(engine) {}

    // The value stored under key in section, blanks (spaces) trimmed, at most 510 bytes; the
    // empty text when the file, the section or the key is missing.
    std::string read(std::string_view section, std::string_view key);
    // Stores the value; a failed write changes nothing and says nothing.
    void write(std::string_view section, std::string_view key, std::string_view value);

    // The file's path, built anew from the executable's folder on every call; empty when the
    // platform cannot tell the folder, and then nothing is read or written at all.
    std::filesystem::path path();

private:
    forms::Engine& engine_;
};

}  // namespace wiblet
