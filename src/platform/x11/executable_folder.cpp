// The executable's folder from /proc: see executable_folder.h.
#include "executable_folder.h"

#include <cstddef>

#include <unistd.h>

namespace wiblet::x11 {

namespace {

// Longer than any path the kernel hands out for a link's target.
constexpr std::size_t kLongestPath = std::size_t{64} << 10U;

}  // namespace

std::string folderOfFile(std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        return {};
    }
    const std::string_view::size_type slash = path.rfind('/');
    if (slash + 1 == path.size()) {
        return {};  // a folder itself, not a file in one
    }
    std::string_view folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return folder.empty() ? std::string("/") : std::string(folder);
}

std::string executableFolder()
{
    // NOTE: the kernel cuts a target that does not fit without saying so; only a result shorter
    // than the buffer is known to be whole. A file deleted since it was started reads as
    // "<path> (deleted)", which still lies in the same folder.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return folderOfFile(target);
        }
        if (target.size() >= kLongestPath) {
            return {};
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace wiblet::x11
