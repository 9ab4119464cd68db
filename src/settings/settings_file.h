// The settings file "Wiblet.ini": the program's only lasting state.
//
// An installed copy (forms::isInstalledProgramFolder) keeps it in the user's own settings folder.
// Any other copy keeps it beside the executable when a Wiblet.ini is there already or that folder
// takes a new file, so that a copy in any folder of the user's is a portable program; otherwise in the
// user's own settings folder (the platform's: ~/.config/wiblet, %APPDATA%\Wiblet), which the
// first write makes. The choice is made once, at the first use, and holds for every read and
// write of the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wiblet::forms {
class Engine;
}

namespace wiblet {

enum class SettingsPlace : std::uint8_t {
    BesideExecutable,
    UserFolder,  // the user's own settings folder, made by the first write
};

struct SettingsLocation {
    std::filesystem::path file;  // empty: nowhere (nothing is read or written)
    SettingsPlace place = SettingsPlace::BesideExecutable;
    // An installed copy's Wiblet.ini beside it, kept by an older version: read while the user's file
    // does not exist, and the start of the user's file at its first write; never written.
    std::filesystem::path earlier;
};

// Where the settings file of an executable in executableFolder is, for a user whose own settings
// folder is perUserFolder (either may be empty: unknown). Looks at the folders without leaving a
// trace. Without a folder of the user's the file of a portable copy stays beside the executable,
// even where it cannot be written; an installed copy's is then nowhere.
SettingsLocation chooseSettingsFile(std::string_view executableFolder, std::string_view perUserFolder);

class SettingsFile {
public:
    explicit SettingsFile(forms::Engine& engine) : engine_(engine) {}

    // The value stored under key in section, blanks (spaces) trimmed, at most 510 bytes; the
    // empty text when the file, the section or the key is missing.
    std::string read(std::string_view section, std::string_view key);
    // Stores the value, making the user's settings folder first when the file lives there; a
    // failed write changes nothing but is told to the failure handler, if one is set.
    void write(std::string_view section, std::string_view key, std::string_view value);

    // Called after each failed write with the file and the reason (the system's text for the
    // error, or a plain one when the system gave none).
    using WriteFailure = std::function<void(const std::filesystem::path& file, const std::string& reason)>;
    void setOnWriteFailed(WriteFailure handler) { onWriteFailed_ = std::move(handler); }

    // The file's path, chosen at the first call (chooseSettingsFile) and the same from then on;
    // empty when the platform can tell neither folder, and then nothing is read or written.
    std::filesystem::path path() { return location().file; }
    const SettingsLocation& location();

private:
    forms::Engine& engine_;
    std::optional<SettingsLocation> location_;
    WriteFailure onWriteFailed_;

    void reportFailure(const std::filesystem::path& file, int error) const;
    // True while the user's file does not exist and an earlier one beside an installed copy does.
    bool carriesEarlierFile();
};

}  // namespace wiblet
