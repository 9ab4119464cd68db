// Whole-file reading and crash-safe replacement on POSIX and on Windows.
//
// The replacement writes a temporary file beside the target, created exclusively (so no existing
// file or symbolic link of that name is ever opened), forces it to disk, and renames it over the
// target; on POSIX the folder is forced to disk as well, so the rename itself survives a crash.
//
// Limits: a symbolic link at the target is replaced by a regular file, not written through, so a
// write never lands outside the target's folder. On Windows the new file takes the folder's
// default security, not the old file's; a read-only target cannot be replaced.
#include "forms/file_io.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace forms {

namespace {

// The temporaries' names need not be secret, only unlikely to collide; the exclusive creation is
// what keeps them safe, and a collision just means another try with a new name.
std::uint64_t randomSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    value ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
    try {
        std::random_device device;
        value ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
        // NOTE: random_device may have no entropy source on some systems; the clock and the
        // counter still give distinct names.
    }
    return value;
}

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t suffix = randomSuffix();
    std::string tag;
    for (int i = 0; i < 16; ++i) {
        tag.push_back(kHex[suffix & 0xF]);
        suffix >>= 4;
    }
    std::filesystem::path temporary = file;
    temporary.replace_filename(file.filename().native() + std::filesystem::path("." + tag + ".tmp").native());
    return temporary;
}

constexpr int kCreateAttempts = 16;

#ifdef _WIN32

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool close()
    {
        if (!valid()) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// Removes the temporary file unless the rename has consumed it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (!released_) {
            ::DeleteFileW(path_.c_str());
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    bool released_ = false;
};

std::optional<std::string> readWholeFileImpl(const std::filesystem::path& file)
{
    // NOTE: without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so folders fail here.
    Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 65536> chunk{};
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(handle.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) == 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() + got > kMaxFileBytes) {
            return std::nullopt;
        }
        bytes.append(chunk.data(), got);
    }
}

bool replaceFileAtomicallyImpl(const std::filesystem::path& file, std::string_view bytes)
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        TemporaryFile temporary(temporaryBeside(file));
        // NOTE: CREATE_NEW fails when any file or link of that name exists, so nothing existing
        // is ever opened for writing.
        Handle handle(::CreateFileW(temporary.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.valid()) {
            temporary.release();  // nothing was created, nothing to remove
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t left = bytes.size() - done;
            const DWORD want = static_cast<DWORD>(left < 0x40000000U ? left : 0x40000000U);
            DWORD wrote = 0;
            if (::WriteFile(handle.get(), bytes.data() + done, want, &wrote, nullptr) == 0 || wrote == 0) {
                return false;
            }
            done += wrote;
        }
        if (::FlushFileBuffers(handle.get()) == 0 || !handle.close()) {
            return false;
        }
        // NOTE: MOVEFILE_WRITE_THROUGH makes the call return only once the rename is on disk.
        if (::MoveFileExW(temporary.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
            0) {
            return false;
        }
        temporary.release();
        return true;
    }
    return false;
}

#else

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { close(); }

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    bool close()
    {
        if (fd_ < 0) {
            return true;
        }
        // NOTE: close is not retried on EINTR: on Linux the descriptor is gone either way.
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        if (!released_) {
            ::unlink(path_.c_str());
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    bool released_ = false;
};

std::optional<std::string> readWholeFileImpl(const std::filesystem::path& file)
{
    // NOTE: O_NONBLOCK so that a FIFO in the file's place cannot hang the open; such a file is
    // then refused as no regular file.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            return std::nullopt;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

bool writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (wrote == 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void syncFolder(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        // NOTE: the rename has already happened; a folder that cannot be synced (some network
        // file systems) leaves the new file in place, so the result is not a failure.
        ::fsync(fd.get());
    }
}

bool replaceFileAtomicallyImpl(const std::filesystem::path& file, std::string_view bytes)
{
    struct stat old {};
    const bool hadFile = ::stat(file.c_str(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode)) {
        return false;
    }
    // A file without write permission is left alone, as Windows leaves a read-only file: the
    // rename would replace it, since only the folder's permissions count for that. The mode bits
    // are asked, not access(), so that a privileged user is held to them too.
    if (hadFile && (old.st_mode & 0222) == 0) {
        return false;
    }

    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        TemporaryFile temporary(temporaryBeside(file));
        // NOTE: O_EXCL with O_CREAT never opens an existing file and never follows a link.
        Descriptor fd(::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) {
            temporary.release();  // nothing was created, nothing to remove
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (hadFile) {
            // NOTE: the owner first, since a change of owner may clear the set-id bits; only a
            // privileged process may give the file away, so its failure is expected and harmless.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                (void)::fchown(fd.get(), old.st_uid, old.st_gid);
            }
            if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
                return false;
            }
        }
        if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
            return false;
        }
        if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
            return false;
        }
        temporary.release();
        syncFolder(file);
        return true;
    }
    return false;
}

#endif

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    try {
        return readWholeFileImpl(file);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    if (!file.has_filename()) {
        return false;
    }
    try {
        return replaceFileAtomicallyImpl(file, bytes);
    } catch (const std::exception&) {
        // Path arithmetic may run out of memory; the temporary's guard has removed what it made.
        return false;
    }
}

}  // namespace forms
