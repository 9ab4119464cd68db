// The single-instance claim of the Linux program: a per-user, per-display lock file.
//
// Plain POSIX so that it is testable without a display. The claim is an flock() on a file held
// open for the process's life; the kernel drops it when the process ends, however it ends, so a
// crashed instance never blocks the next start. Two programs started at the same moment cannot
// both take it.
//
// Limits: the lock is per DISPLAY string, so two spellings of one display (":0" and
// "localhost:0") count as two; the screen number (":0.1") is ignored. A file system without
// flock() support makes the answer "cannot tell", and the program then runs.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform_qt {

// Where the lock file lives, checked: $XDG_RUNTIME_DIR when it is an absolute path to a
// directory (not a symlink) of the user that nobody else may write to; otherwise
// <tmpRoot>/wiblet-<uid>, created with mode 0700 and accepted only when it is such a directory
// with mode exactly 0700. Empty when neither can be trusted.
std::string lockDirectory(const char* xdgRuntimeDir, uid_t uid, std::string_view tmpRoot = "/tmp");

// "wiblet-<display>.lock", the display's screen number dropped and every byte outside
// [A-Za-z0-9._-] replaced by '_', so that the name can never leave the directory.
std::string lockFileName(std::string_view display);

enum class ClaimResult {
    Claimed,      // this process holds the lock now
    HeldByOther,  // another process holds it
    CannotTell,   // the lock file could not be used; callers treat it as "no other instance"
};

// Holds the lock file open, and with it the claim, until destroyed.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();

    // Opens (creating it with mode 0600, never following a symlink) and locks the file.
    ClaimResult claim(const std::string& path);
    [[nodiscard]] bool held() const { return fd_ >= 0; }

private:
    void release();

    int fd_ = -1;
};

// The whole question as the program asks it: the directory and name from the environment
// (XDG_RUNTIME_DIR, DISPLAY) and the real uid, then claim(). The lock stays in `lock`.
ClaimResult claimForThisUserAndDisplay(InstanceLock& lock);

}  // namespace platform_qt
