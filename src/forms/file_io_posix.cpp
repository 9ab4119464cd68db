// Whole-file reading and crash-safe saving on POSIX.
//
// Saving replaces the file atomically in the ordinary case: a temporary file beside it, created
// exclusively (so no existing file or symbolic link of that name is ever opened), forced to disk
// and renamed over the file; the folder is then forced to disk as well, so the rename itself
// survives a crash. Where a rename would undo what the user set up (a symbolic link would become
// a plain file, a hard-linked file would lose its other names) or the folder refuses a new file,
// the file is written in place instead: room for a longer text is reserved first, the new bytes
// go over the old ones from the start, the file is cut to the new length and forced to disk.
//
// Limits: the in-place write is not atomic; a crash in the middle of it can leave a mix of the
// new text and the old. A write through a symbolic link lands wherever the link points.
#include "forms/file_io.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace wiblet::forms::detail {

namespace {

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

// Writes all bytes from offset on.
bool writeAllAt(int fd, std::string_view bytes, off_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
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

// A file without write permission is left alone, as Windows leaves a read-only file: a rename
// would replace it, since only the folder's permissions count for that. The mode bits are asked,
// not access(), so that a privileged user is held to them too.
bool isWritableByMode(const struct stat& info)
{
    return (info.st_mode & 0222) != 0;
}

// Writes bytes over the existing regular file at file, following a symbolic link when allowed.
bool writeInPlace(const std::filesystem::path& file, std::string_view bytes, bool throughLink)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    // NOTE: without O_CREAT a dangling link makes nothing; O_NONBLOCK keeps a FIFO from hanging
    // the open (it has no effect on the regular file that is written).
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (throughLink ? 0 : O_NOFOLLOW);
    Descriptor fd(::open(file.c_str(), flags));
    if (!fd.valid()) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isWritableByMode(info)) {
        return false;
    }
    const off_t oldSize = info.st_size;
    const off_t newSize = static_cast<off_t>(bytes.size());
    if (newSize > oldSize) {
        // The room first, so that a full disk fails the call before an old byte is overwritten.
        const int error = ::posix_fallocate(fd.get(), oldSize, newSize - oldSize);
        // NOTE: a file system that cannot reserve room says EOPNOTSUPP (or EINVAL); the write
        // then goes ahead without the reservation.
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            (void)::ftruncate(fd.get(), oldSize);
            return false;
        }
    }
    return writeAllAt(fd.get(), bytes, 0) && ::ftruncate(fd.get(), newSize) == 0 && ::fsync(fd.get()) == 0 &&
           fd.close();
}

enum class Outcome { Done, Failed, FolderRefused };

// The atomic replacement; old is the file's status when it exists.
Outcome replaceAtomically(const std::filesystem::path& file, std::string_view bytes, const struct stat* old)
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        TemporaryFile temporary(temporaryBeside(file));
        // NOTE: O_EXCL with O_CREAT never opens an existing file and never follows a link.
        Descriptor fd(::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) {
            temporary.release();  // nothing was created, nothing to remove
            if (errno == EEXIST) {
                continue;
            }
            return errno == EACCES || errno == EPERM ? Outcome::FolderRefused : Outcome::Failed;
        }
        if (old != nullptr) {
            // NOTE: the owner first, since a change of owner may clear the set-id bits; only a
            // privileged process may give the file away, so its failure is expected and harmless.
            if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
                (void)::fchown(fd.get(), old->st_uid, old->st_gid);
            }
            if (::fchmod(fd.get(), old->st_mode & 07777) != 0) {
                return Outcome::Failed;
            }
        }
        if (!writeAllAt(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.close()) {
            return Outcome::Failed;
        }
        if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
            return Outcome::Failed;
        }
        temporary.release();
        syncFolder(file);
        return Outcome::Done;
    }
    return Outcome::Failed;
}

}  // namespace

std::optional<std::string> readPlatformFile(const std::filesystem::path& file)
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

bool savePlatformFile(const std::filesystem::path& file, std::string_view bytes)
{
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        // Only a missing file is made, and only the atomic way; a path through a file or an
        // unsearchable folder fails.
        return errno == ENOENT && replaceAtomically(file, bytes, nullptr) == Outcome::Done;
    }
    if (S_ISLNK(entry.st_mode)) {
        // NOTE: a rename would put a plain file in the link's place; the target is written
        // instead. A dangling link is left as it is: making its target could put a file anywhere.
        return writeInPlace(file, bytes, true);
    }
    if (!S_ISREG(entry.st_mode) || !isWritableByMode(entry)) {
        return false;
    }
    if (entry.st_nlink > 1) {
        // NOTE: a rename would give this name a new file and leave the other names the old one.
        return writeInPlace(file, bytes, false);
    }
    switch (replaceAtomically(file, bytes, &entry)) {
    case Outcome::Done:
        return true;
    case Outcome::FolderRefused:
        // A folder that takes no new file may still hold a file that can be written.
        return writeInPlace(file, bytes, false);
    case Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace wiblet::forms::detail
