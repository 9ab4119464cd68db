// Folders on POSIX: see folders.h.
#include "forms/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifndef WIBLET_INSTALL_BINDIR
#define WIBLET_INSTALL_BINDIR "bin"
#endif
#ifndef WIBLET_INSTALL_DATADIR
#define WIBLET_INSTALL_DATADIR "share"
#endif

namespace wiblet::forms {

namespace {

bool isFolder(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool folderTakesNewFile(const std::filesystem::path& folder)
{
    // NOTE: AT_EACCESS asks with the effective ids, the ones a create would be made with; write
    // and search are what a new name in the folder needs. EROFS counts as refusing too.
    return !folder.empty() && isFolder(folder) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool makeUserFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute()) {
        return false;
    }
    // The missing folders, innermost first, up to the first one that exists.
    std::filesystem::path innermost = folder.lexically_normal();
    if (!innermost.has_filename()) {
        innermost = innermost.parent_path();  // "/a/b/" is the folder "/a/b"
    }
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path step = innermost; !isFolder(step); step = step.parent_path()) {
        struct stat info {};
        if (::lstat(step.c_str(), &info) == 0 || errno != ENOENT || step == step.parent_path()) {
            return false;  // something other than a folder, or a path that cannot be looked at
        }
        missing.push_back(step);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // NOTE: 0700 for every folder made, as configuration folders are made (the umask can
        // only take bits away). One made meanwhile by someone else (EEXIST) is fine if a folder.
        if (::mkdir(it->c_str(), 0700) != 0 && !(errno == EEXIST && isFolder(*it))) {
            return false;
        }
    }
    return true;
}

bool isInstalledProgramFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute()) {
        return false;
    }
    std::filesystem::path plain = folder.lexically_normal();
    if (!plain.has_filename()) {
        plain = plain.parent_path();
    }
    const std::filesystem::path binFolder = std::filesystem::path(WIBLET_INSTALL_BINDIR).lexically_normal();
    const std::filesystem::path dataFolder = std::filesystem::path(WIBLET_INSTALL_DATADIR).lexically_normal();
    std::filesystem::path prefix;
    if (binFolder.is_absolute()) {
        if (plain != binFolder) {
            return false;
        }
    } else {
        // The prefix is what is left of the folder once the bin folder's steps are taken off its end.
        prefix = plain;
        std::vector<std::filesystem::path> steps(binFolder.begin(), binFolder.end());
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            if (prefix.filename() != *step || prefix == prefix.root_path()) {
                return false;
            }
            prefix = prefix.parent_path();
        }
    }
    const std::filesystem::path entry =
        (dataFolder.is_absolute() ? dataFolder : prefix / dataFolder) / "applications" / "wiblet.desktop";
    struct stat info {};
    return ::stat(entry.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace wiblet::forms
