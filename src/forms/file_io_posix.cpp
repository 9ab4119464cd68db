// Whole-file reading and crash-safe saving on POSIX (Linux).
//
// Saving replaces the file atomically in the ordinary case: the new bytes go to a temporary file
// in the same folder, with the old file's owner and permissions, reach the disk, and the
// temporary is renamed over the file; the folder is then forced to disk as well, so that the
// rename survives a crash. The temporary has no name while it is written (O_TMPFILE) and takes
// the file's name and ".tmp" only just before the rename, so an interrupted save leaves nothing
// behind, or at most that one name, which the next save removes. A new file is linked into place
// directly, and never where a name has appeared meanwhile (a dangling link included). On a file
// system without unnamed files the temporary has its name from the start.
//
// The file is written in place instead (room for a longer text reserved first, the new bytes over
// the old ones from the start, cut to the new length and forced to disk) where a rename would undo
// what the user set up: a symbolic link would become a plain file, a hard-linked file would lose
// its other names, a file of another owner or group would become the user's; and where the folder
// takes no new file, or the temporary's name holds what the save may not remove (a folder,
// another user's file in a sticky folder), while the file itself can be written.
//
// Left alone: a file that the user may not open for writing, or that has no write permission at
// all (root included); a symbolic link that someone else could have planted (see
// openThroughTrustedLinks), to the file or to a folder on the way to it; a dangling link; anything
// but a regular file. The folder is reached once, link by link, and the save then works through
// its descriptor, so that no link on the way is followed twice.
//
// Limits: Linux (O_TMPFILE, O_PATH, /proc/self/fd; without /proc the folder's path is used again
// after its links were tested). The in-place write is not atomic; a crash in
// the middle of it can leave a mix of the new text and the old. On a file system without unnamed
// files, two programs saving the same file at the same moment can make one of the saves fail.
#include "forms/file_io.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wiblet::forms::detail {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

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
    Descriptor fd(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        // NOTE: the rename has already happened; a folder that cannot be synced (some network
        // file systems) leaves the new file in place, so the result is not a failure.
        ::fsync(fd.get());
    }
}

// A file without any write permission is left alone, as Windows leaves a read-only file: only
// the folder's permissions count for a rename, and root may open anything. The mode bits are
// asked so that a privileged user is held to them too.
bool isWritableByMode(const struct stat& info)
{
    return (info.st_mode & 0222) != 0;
}

// The regular file name in folder, opened for writing without following a link; invalid when it
// is none, or when the user may not write it (the kernel's answer, permission bits, access lists
// and read-only mounts included).
Descriptor openForWriting(int folder, const char* name, struct stat& info)
{
    // NOTE: O_NONBLOCK keeps a FIFO from hanging the open; it has no effect on a regular file.
    Descriptor fd(::openat(folder, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isWritableByMode(info)) {
        return Descriptor();
    }
    return fd;
}

// Whether /proc shows this process's descriptors.
bool hasProc()
{
    return !lacks(kNoProc) && ::access("/proc/self/fd", F_OK) == 0;
}

// The name of an open descriptor in /proc (a name that leads nowhere where /proc is lacking).
std::string procPathOf(int fd)
{
    return (lacks(kNoProc) ? "/nonexistent/self/fd/" : "/proc/self/fd/") + std::to_string(fd);
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Whether nobody but the user (or root) could have put the symbolic link into its folder: the
// link is the user's or root's, and so is the folder, which nobody else may write. In a folder
// that others may write, even the user's own link could have been swapped for another's.
bool isTrustedLink(const struct stat& link, const struct stat& folder)
{
    const uid_t user = ::geteuid();
    const auto isOwn = [user](uid_t owner) { return owner == user || owner == 0; };
    return isOwn(link.st_uid) && isOwn(folder.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The components of a link's target, the first one last.
void pushComponents(std::vector<std::string>& pending, const std::string& target)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t slash = std::min(target.find('/', start), target.size());
        components.push_back(target.substr(start, slash - start));
        start = slash + 1;
    }
    pending.insert(pending.end(), components.rbegin(), components.rend());
}

// What a walk of names from a folder ends in.
enum class WalkEnd {
    Folder,      // the folder that the last name is, or that the walk stands in
    RegularFile  // the regular file that the last name is, opened for writing
};

// Walks the names in pending (the next one last) from folder, name by name, each opened relative
// to the folder reached so far with O_NOFOLLOW, so that the kernel never follows a link: a link
// is followed only where it could not have been planted by someone else (isTrustedLink, tested in
// its own folder), its target's names walked in turn. Invalid when a link is refused, the links
// are too many, a name is missing, or a name on the way (or at the end) is not what it must be.
// NOTE: a link swapped in meanwhile is tested like any other.
Descriptor walkTrustedLinks(Descriptor folder, std::vector<std::string> pending, WalkEnd end, struct stat* info)
{
    int links = 0;
    while (folder.valid() && !pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".") {
            continue;
        }
        Descriptor entry(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat entryInfo {};
        if (!entry.valid() || ::fstat(entry.get(), &entryInfo) != 0) {
            return Descriptor();
        }
        if (S_ISLNK(entryInfo.st_mode)) {
            struct stat folderInfo {};
            if (++links > kMaxLinks || ::fstat(folder.get(), &folderInfo) != 0 ||
                !isTrustedLink(entryInfo, folderInfo)) {
                return Descriptor();
            }
            std::array<char, PATH_MAX> target{};
            const ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                return Descriptor();
            }
            if (target[0] == '/') {
                folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            pushComponents(pending, std::string(target.data(), static_cast<std::size_t>(length)));
            continue;
        }
        if (end == WalkEnd::RegularFile && pending.empty()) {
            return S_ISREG(entryInfo.st_mode) ? openForWriting(folder.get(), name.c_str(), *info) : Descriptor();
        }
        if (!S_ISDIR(entryInfo.st_mode)) {
            return Descriptor();
        }
        // NOTE: ".." from a descriptor is the folder's real parent, as the kernel takes it.
        folder = std::move(entry);
    }
    return end == WalkEnd::Folder ? std::move(folder) : Descriptor();
}

// The folder at path, reached name by name from the root (or from the working folder for a
// relative path) as an O_PATH descriptor, every link on the way tested (walkTrustedLinks).
Descriptor openFolderThroughTrustedLinks(const std::filesystem::path& path)
{
    std::vector<std::string> pending;
    pushComponents(pending, path.relative_path().native());
    return walkTrustedLinks(Descriptor(::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                            std::move(pending), WalkEnd::Folder, nullptr);
}

// The name by which the save reaches the file in the folder open in folder, so that no link on
// the way is followed again: the folder's descriptor in /proc; without /proc, the path as it is,
// whose links were just tested.
std::filesystem::path reachedThrough(const Descriptor& folder, const std::filesystem::path& file)
{
    if (!hasProc()) {
        return file;
    }
    return std::filesystem::path(procPathOf(folder.get())) / file.filename();
}

// The regular file that the symbolic link at file leads to, opened for writing; invalid when a
// link on the way could have been planted by someone else (each link of a chain and each linked
// folder in a target is tested in its own folder: walkTrustedLinks), the chain is too long, it
// ends nowhere or in anything but a regular file, or the user may not write the file.
Descriptor openThroughTrustedLinks(const std::filesystem::path& file, struct stat& info)
{
    return walkTrustedLinks(Descriptor(::open(folderOf(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                            {file.filename().native()}, WalkEnd::RegularFile, &info);
}

// Writes bytes over the regular file open in fd.
bool writeInPlace(Descriptor& fd, std::string_view bytes)
{
    struct stat info {};
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<off_t>::max()) || ::fstat(fd.get(), &info) != 0) {
        return false;
    }
    const off_t oldSize = info.st_size;
    const off_t newSize = static_cast<off_t>(bytes.size());
    if (newSize > oldSize) {
        // The room first, so that a full disk fails the call before an old byte is overwritten.
        const int error =
            lacks(kNoRoomReservation) ? EOPNOTSUPP : ::posix_fallocate(fd.get(), oldSize, newSize - oldSize);
        // NOTE: a file system that cannot reserve room says EOPNOTSUPP (or EINVAL); the write
        // then goes ahead without the reservation.
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            // NOTE: a (void) cast does not silence glibc's warn_unused_result under _FORTIFY_SOURCE.
            const int restored = ::ftruncate(fd.get(), oldSize);
            static_cast<void>(restored);
            return false;
        }
    }
    return writeAllAt(fd.get(), bytes, 0) && ::ftruncate(fd.get(), newSize) == 0 && ::fsync(fd.get()) == 0 &&
           fd.close();
}

enum class Outcome { Done, Failed, FolderRefused, OwnerNotKept, TemporaryBlocked };

// Gives the new file in fd the old file's owner and permissions (old is null for a new file) and
// the bytes, and forces it to disk.
Outcome fill(int fd, std::string_view bytes, const struct stat* old)
{
    if (old != nullptr) {
        struct stat made {};
        if (::fstat(fd, &made) != 0) {
            return Outcome::Failed;
        }
        // NOTE: the owner before the mode, since a change of owner may clear the set-id bits. Only
        // root may give a file away, and only a member of its group may give it that group.
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            return Outcome::OwnerNotKept;
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) {
            return Outcome::Failed;
        }
    }
    return writeAllAt(fd, bytes, 0) && ::fsync(fd) == 0 ? Outcome::Done : Outcome::Failed;
}

bool isFolderRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The atomic replacement through a temporary without a name; nothing when the file system (or a
// missing /proc) allows none, and the named way is to be taken.
std::optional<Outcome> replaceThroughUnnamedFile(const std::filesystem::path& file,
                                                 const std::filesystem::path& temporary, std::string_view bytes,
                                                 const struct stat* old)
{
    Descriptor fd(lacks(kNoUnnamedFiles) ? (errno = EOPNOTSUPP, -1)
                                         : ::open(folderOf(file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        if (isFolderRefusal(errno)) {
            return Outcome::FolderRefused;
        }
        return std::nullopt;  // EOPNOTSUPP, or EISDIR on a kernel that knows no O_TMPFILE
    }
    if (const Outcome filled = fill(fd.get(), bytes, old); filled != Outcome::Done) {
        return filled;
    }
    reachSaveStep(SaveStep::TemporaryWritten);
    // NOTE: linking through /proc gives the unnamed file a name without the privilege that
    // linkat's AT_EMPTY_PATH asks for. linkat never replaces a name, so a new file never lands
    // where a name (a dangling link, another save's file) has appeared.
    const std::string unnamed = procPathOf(fd.get());
    const std::filesystem::path& name = old == nullptr ? file : temporary;
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == ENOENT && !hasProc()) {
            return std::nullopt;
        }
        return errno == EEXIST && old != nullptr ? Outcome::TemporaryBlocked : Outcome::Failed;
    }
    if (old != nullptr) {
        TemporaryFile named(temporary);
        reachSaveStep(SaveStep::TemporaryNamed);
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            return Outcome::Failed;
        }
        named.release();
    }
    syncFolder(file);
    return Outcome::Done;
}

// Moves the complete temporary to the name of a new file, unless a name has appeared there.
bool moveToNewName(const std::filesystem::path& temporary, const std::filesystem::path& file)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // NOTE: some file systems cannot rename without replacing (EINVAL); the name is then looked
    // at just before.
    struct stat entry {};
    return errno == EINVAL && ::lstat(file.c_str(), &entry) != 0 && errno == ENOENT &&
           ::rename(temporary.c_str(), file.c_str()) == 0;
}

// The atomic replacement through a temporary that has its name from the start.
Outcome replaceThroughNamedFile(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                std::string_view bytes, const struct stat* old)
{
    // NOTE: O_EXCL with O_CREAT never opens an existing file and never follows a link.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) {
        if (errno == EEXIST) {
            return Outcome::TemporaryBlocked;
        }
        return isFolderRefusal(errno) ? Outcome::FolderRefused : Outcome::Failed;
    }
    TemporaryFile named(temporary);
    if (const Outcome filled = fill(fd.get(), bytes, old); filled != Outcome::Done) {
        return filled;
    }
    reachSaveStep(SaveStep::TemporaryWritten);
    reachSaveStep(SaveStep::TemporaryNamed);
    // Another save may have removed the name and taken it meanwhile: only this save's own,
    // complete file goes into place.
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd.get(), &mine) != 0 || ::lstat(temporary.c_str(), &there) != 0 || mine.st_dev != there.st_dev ||
        mine.st_ino != there.st_ino) {
        named.release();
        return Outcome::Failed;
    }
    const bool moved = old == nullptr ? moveToNewName(temporary, file) : ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!moved) {
        return Outcome::Failed;
    }
    named.release();
    syncFolder(file);
    return Outcome::Done;
}

// The atomic replacement; old is the file's status when it exists.
Outcome replaceAtomically(const std::filesystem::path& file, std::string_view bytes, const struct stat* old)
{
    const std::filesystem::path temporary = temporaryBeside(file);
    // What an interrupted save left goes first; unlink never follows a link. What cannot be
    // removed (a folder, another user's file in a sticky folder) keeps the name taken.
    (void)::unlink(temporary.c_str());
    if (unnamedTemporaries() == UnnamedTemporaries::WherePossible) {
        if (const std::optional<Outcome> outcome = replaceThroughUnnamedFile(file, temporary, bytes, old)) {
            return *outcome;
        }
    }
    return replaceThroughNamedFile(file, temporary, bytes, old);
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

bool savePlatformFile(const std::filesystem::path& named, std::string_view bytes)
{
    // The links on the way to the file's folder are held to the rule of a link to the file: one
    // that someone else could have planted is not followed, and the save is left undone.
    const Descriptor folder = openFolderThroughTrustedLinks(folderOf(named));
    if (!folder.valid() || !named.has_filename()) {
        return false;
    }
    const std::filesystem::path file = reachedThrough(folder, named);
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) != 0) {
        // Only a missing file is made, and only the atomic way; a path through a file or an
        // unsearchable folder fails.
        return errno == ENOENT && replaceAtomically(file, bytes, nullptr) == Outcome::Done;
    }
    struct stat info {};
    if (S_ISLNK(entry.st_mode)) {
        // NOTE: a rename would put a plain file in the link's place; the target is written
        // instead. A dangling link is left as it is: making its target could put a file anywhere.
        Descriptor target = openThroughTrustedLinks(file, info);
        return target.valid() && writeInPlace(target, bytes);
    }
    if (!S_ISREG(entry.st_mode)) {
        return false;
    }
    // A file the user may not write stays as it is, though the folder would let a rename replace it.
    Descriptor fd = openForWriting(AT_FDCWD, file.c_str(), info);
    if (!fd.valid()) {
        return false;
    }
    if (info.st_nlink > 1) {
        // NOTE: a rename would give this name a new file and leave the other names the old one.
        return writeInPlace(fd, bytes);
    }
    switch (replaceAtomically(file, bytes, &info)) {
    case Outcome::Done:
        return true;
    case Outcome::FolderRefused:
        // A folder that takes no new file may still hold a file that can be written.
    case Outcome::OwnerNotKept:
        // A replacement would take the file over from its owner.
    case Outcome::TemporaryBlocked:
        // The temporary's name holds what this save may not remove.
        return writeInPlace(fd, bytes);
    case Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace wiblet::forms::detail
