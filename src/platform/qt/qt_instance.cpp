// The single-instance lock file: see qt_instance.h.
#include "qt_instance.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform_qt {

namespace {

bool isPrivateDirectory(const struct stat& st, uid_t uid)
{
    return S_ISDIR(st.st_mode) && st.st_uid == uid;
}

}  // namespace

std::string lockDirectory(const char* xdgRuntimeDir, uid_t uid, std::string_view tmpRoot)
{
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
        struct stat st {};
        // NOTE: lstat, so that a symlink planted in place of the directory is refused, not followed.
        if (::lstat(xdgRuntimeDir, &st) == 0 && isPrivateDirectory(st, uid) &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            return xdgRuntimeDir;
        }
    }

    std::string dir{tmpRoot};
    dir += "/wiblet-";
    dir += std::to_string(uid);
    // NOTE: /tmp is shared; someone else may have made this name first. mkdir never follows a
    // symlink at the last component, and the lstat below accepts only our own 0700 directory.
    if (::mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !isPrivateDirectory(st, uid) || (st.st_mode & 07777) != S_IRWXU) {
        return {};
    }
    return dir;
}

std::string lockFileName(std::string_view display)
{
    // ":0.0" and ":0" name the same display; the screen number does not make another one.
    if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
        if (const auto dot = display.find('.', colon); dot != std::string_view::npos) {
            display = display.substr(0, dot);
        }
    }
    std::string name = "wiblet-";
    for (const char c : display) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += safe ? c : '_';
    }
    name += ".lock";
    return name;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ClaimResult InstanceLock::claim(const std::string& path)
{
    if (held()) {
        return ClaimResult::Claimed;
    }
    if (path.empty()) {
        return ClaimResult::CannotTell;
    }
    // NOTE: O_NONBLOCK so that a FIFO put in the file's place cannot make open() wait.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return ClaimResult::CannotTell;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ClaimResult::CannotTell;
    }
    int rc = -1;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? ClaimResult::HeldByOther : ClaimResult::CannotTell;
    }
    fd_ = fd;
    return ClaimResult::Claimed;
}

ClaimResult claimForThisUserAndDisplay(InstanceLock& lock)
{
    if (lock.held()) {
        return ClaimResult::Claimed;
    }
    const std::string dir = lockDirectory(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
    if (dir.empty()) {
        return ClaimResult::CannotTell;
    }
    const char* display = std::getenv("DISPLAY");
    return lock.claim(dir + "/" + lockFileName(display != nullptr ? display : ""));
}

}  // namespace platform_qt
