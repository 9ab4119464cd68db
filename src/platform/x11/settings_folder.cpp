// The per-user settings folder: see settings_folder.h.
#include "settings_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace wiblet::x11 {

namespace {

// The path made plain, without a trailing slash; empty when it is not absolute.
std::filesystem::path plainAbsolute(const char* text)
{
    if (text == nullptr || text[0] != '/') {
        return {};
    }
    std::filesystem::path path = std::filesystem::path(text).lexically_normal();
    if (!path.has_filename() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

// The home folder of the process's real user as the account database holds it.
std::string accountHomeFolder()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (int attempt = 0; attempt < 6; ++attempt) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
            return {};
        }
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string settingsFolderFrom(const char* configHome, const char* home, const char* accountHome)
{
    std::filesystem::path folder = plainAbsolute(configHome);
    if (folder.empty()) {
        std::filesystem::path homeFolder = plainAbsolute(home);
        if (homeFolder.empty()) {
            homeFolder = plainAbsolute(accountHome);
        }
        if (homeFolder.empty()) {
            return {};
        }
        folder = homeFolder / ".config";
    }
    return (folder / "wiblet").string();
}

std::string perUserSettingsFolder()
{
    // The account database is asked only when the environment gives no folder.
    std::string folder = settingsFolderFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), nullptr);
    if (folder.empty()) {
        const std::string account = accountHomeFolder();
        folder = settingsFolderFrom(nullptr, nullptr, account.c_str());
    }
    return folder;
}

}  // namespace wiblet::x11
