// Whole-file reading and crash-safe saving on Windows.
//
// Saving replaces the file atomically in the ordinary case: the new bytes go to a temporary file
// beside it (the file's name and ".tmp", created exclusively, so that no existing file or link is
// ever opened), which takes the file's attributes and creation time and must have its owner and
// access list, reaches the disk, and is renamed over the file in one step (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING), so that the name holds the whole old file or the whole new one at
// every moment. A save first removes the temporary that an interrupted save may have left (never
// a link in its place). A new file is moved into place, never over a name that has appeared
// meanwhile.
//
// NOTE: ReplaceFileW is not used: Wine's renames the old file away to a backup (rfXXXX.tmp),
// removes it and only then renames the new one in, so a kill in between leaves no file at all
// (and may leave the backup for good). A rename with MOVEFILE_REPLACE_EXISTING is one
// FileRenameInformation request with ReplaceIfExists on Windows (the file system swaps the name
// over in one step) and one rename(2) under Wine, atomic on every POSIX file system.
//
// The file is written in place instead (a longer file grown first, the new bytes over the old ones
// from the start, cut to the new length and flushed) where a replacement would undo what the user
// set up: a symbolic link or other reparse point would become a plain file, a hard-linked file
// would lose its other names; where the file's owner or access list is not what a new file in its
// folder gets (Windows's replacement keeps them, Wine's does not, see below); and where the folder
// takes no new file, or the temporary's name holds something that the save may not remove.
// (A renamed file keeps its own security, not the old file's: so it is renamed in only when its
// owner and access list are the old file's.)
//
// Under Wine a Unix symbolic link is no reparse point: it shows only in the final path of the file
// it leads to, and a dangling one not at all, except that its name cannot be created. Wine shows a
// file's Unix owner and permissions as its owner and access list, all but the group's permission
// bits, and a rename keeps neither: the file gets the temporary's. So a file whose owner
// or access list differ from a new file's is written in place, which keeps them; one that differs
// in the group's bits alone is replaced and takes a new file's.
//
// Left alone: a file the user may not open for writing (a read-only file included), a dangling
// link, a folder, anything that is no disk file.
//
// Limits: the in-place write is not atomic. A link is written through wherever it leads: Windows
// does not tell a program who made a link, nor Wine that a name is a link before it is opened.
#include "forms/file_io.h"

#include "forms/windows_api.h"

#include <aclapi.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wiblet::forms::detail {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&&) = delete;
    Handle& operator=(Handle&&) = delete;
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

bool writeAll(HANDLE handle, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD want = static_cast<DWORD>(left < 0x40000000U ? left : 0x40000000U);
        DWORD wrote = 0;
        if (::WriteFile(handle, bytes.data() + done, want, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

bool moveTo(HANDLE handle, std::uint64_t offset)
{
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0;
}

// Who owns a file and who may use it: what a replacement must keep.
struct Security {
    std::vector<BYTE> owner;
    std::vector<BYTE> accessList;  // the ACEs in use, or nothing for no list at all
    bool inheritsNothing = false;  // the access list is protected from the folder's
    bool operator==(const Security&) const = default;
};

// The security of the open file; nothing when it cannot be read (a file system without any).
std::optional<Security> securityOf(HANDLE handle)
{
    PSID owner = nullptr;
    PACL accessList = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &accessList, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    Security security;
    if (owner != nullptr && ::IsValidSid(owner) != 0) {
        const BYTE* ownerBytes = static_cast<const BYTE*>(owner);
        security.owner.assign(ownerBytes, ownerBytes + ::GetLengthSid(owner));
    }
    ACL_SIZE_INFORMATION size{};
    if (accessList != nullptr && ::GetAclInformation(accessList, &size, sizeof(size), AclSizeInformation) != 0) {
        const BYTE* listBytes = reinterpret_cast<const BYTE*>(accessList);
        security.accessList.assign(listBytes + sizeof(ACL), listBytes + size.AclBytesInUse);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0) {
        security.inheritsNothing = (control & SE_DACL_PROTECTED) != 0;
    }
    ::LocalFree(descriptor);
    return security;
}

// The final path of an open file or folder, as the platform resolves it; empty when it cannot.
std::wstring finalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the length asked for, its NUL included
    }
    return {};
}

// Whether the open file is another than the one its name names: the name is a link.
// NOTE: Wine shows a Unix symbolic link as a plain file; only its final path tells.
bool reachedThroughLink(HANDLE handle, const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
    Handle folderHandle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folderHandle.valid()) {
        return false;
    }
    const std::wstring reached = finalPathOf(handle);
    std::wstring named = finalPathOf(folderHandle.get());
    if (reached.empty() || named.empty()) {
        return false;
    }
    if (named.back() != L'\\') {
        named += L'\\';
    }
    named += file.filename().native();
    // NOTE: names compare as the file system compares them, without regard to letter case.
    return ::CompareStringOrdinal(reached.c_str(), static_cast<int>(reached.size()), named.c_str(),
                                  static_cast<int>(named.size()), TRUE) != CSTR_EQUAL;
}

// What a save needs to know of an existing file that the user may write.
struct Existing {
    bool throughLink = false;
    DWORD links = 1;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    LARGE_INTEGER creationTime{};
    std::optional<Security> security;
};

// The attributes that a replacement keeps: all that a program may set on a writable file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The existing disk file at file, opened for writing to see whether the user may; nothing when the
// user may not write it, or it is no disk file.
std::optional<Existing> inspect(const std::filesystem::path& file)
{
    // NOTE: a read-only file refuses GENERIC_WRITE, as does a file that the access list (or, under
    // Wine, the Unix permissions) keeps from the user.
    Handle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(handle.get(), &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return std::nullopt;
    }
    Existing existing;
    existing.throughLink = reachedThroughLink(handle.get(), file);
    existing.links = info.nNumberOfLinks;
    existing.attributes = info.dwFileAttributes;
    existing.creationTime.LowPart = info.ftCreationTime.dwLowDateTime;
    existing.creationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    existing.security = securityOf(handle.get());
    return existing;
}

// Writes bytes over the existing file at file, through a link if it is one.
bool writeInPlace(const std::filesystem::path& file, std::string_view bytes)
{
    // NOTE: OPEN_EXISTING follows a symbolic link to its target and never makes one, so a
    // dangling link is left as it is; a read-only file refuses GENERIC_WRITE.
    Handle handle(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle.get(), &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    const std::uint64_t oldSize = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
    const std::uint64_t newSize = bytes.size();
    // NOTE: growing the file takes its room at once, so a full disk fails the call here, before
    // an old byte is overwritten.
    if (newSize > oldSize && (!moveTo(handle.get(), newSize) || ::SetEndOfFile(handle.get()) == 0)) {
        return false;
    }
    return moveTo(handle.get(), 0) && writeAll(handle.get(), bytes) && moveTo(handle.get(), newSize) &&
           ::SetEndOfFile(handle.get()) != 0 && ::FlushFileBuffers(handle.get()) != 0 && handle.close();
}

enum class Outcome { Done, Failed, FolderRefused, SecurityNotKept, TemporaryBlocked };

// Removes the plain file at path through a handle; a link stays, and so does what it leads to.
// NOTE: under Wine a removal by name removes what a Unix link leads to, not the link, and only
// the final path of the file opened tells a link from its target.
void removeUnlessLink(const std::filesystem::path& path)
{
    Handle handle(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || ::GetFileInformationByHandle(handle.get(), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || reachedThroughLink(handle.get(), path)) {
        return;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof(disposition));
}

// Removes this save's temporary when it goes out of scope, unless the replacement consumed it.
class OwnTemporary {
public:
    explicit OwnTemporary(std::filesystem::path path) : path_(std::move(path)) {}
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;
    OwnTemporary(OwnTemporary&&) = delete;
    OwnTemporary& operator=(OwnTemporary&&) = delete;
    ~OwnTemporary()
    {
        if (!released_) {
            removeUnlessLink(path_);
        }
    }
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    bool released_ = false;
};

// Puts the complete temporary in the place of a file that does not exist yet.
bool moveToNewName(const std::filesystem::path& temporary, const std::filesystem::path& file)
{
    // NOTE: Wine moves a file over a dangling Unix link (which it does not see) even without
    // MOVEFILE_REPLACE_EXISTING; an exclusive creation does find the name taken. So the new file's
    // name is first taken by an empty file of the save's own, which the move then replaces.
    Handle placeholder(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!placeholder.valid()) {
        return false;
    }
    placeholder.close();
    // NOTE: MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    if (::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        removeUnlessLink(file);
        return false;
    }
    return true;
}

// The atomic replacement; old is what is known of the existing file, or null for a new file.
Outcome replaceAtomically(const std::filesystem::path& file, std::string_view bytes, const Existing* old)
{
    const std::filesystem::path temporary = temporaryBeside(file);
    // What an interrupted save left goes first. A temporary that another save still holds open
    // stays, and so does a link in its place; the creation below then finds the name taken.
    removeUnlessLink(temporary);
    // The guard outlives the handle: a file still open without sharing cannot be removed.
    OwnTemporary named(temporary);
    // NOTE: CREATE_NEW fails when any file or link of that name exists, so nothing existing is
    // ever opened for writing.
    Handle handle(::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        named.release();  // nothing was made, and what has the name is not this save's
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return Outcome::TemporaryBlocked;
        }
        return error == ERROR_ACCESS_DENIED ? Outcome::FolderRefused : Outcome::Failed;
    }
    if (old != nullptr) {
        if (securityOf(handle.get()) != old->security) {
            return Outcome::SecurityNotKept;
        }
        // NOTE: a rename keeps the renamed file's attributes and creation time, so the temporary
        // takes the old file's first. They are no reason to fail a save.
        FILE_BASIC_INFO basic{};  // times of zero stay as they are
        basic.CreationTime = old->creationTime;
        basic.FileAttributes =
            (old->attributes & kKeptAttributes) != 0 ? old->attributes & kKeptAttributes : FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof(basic));
    }
    if (!writeAll(handle.get(), bytes) || ::FlushFileBuffers(handle.get()) == 0 || !handle.close()) {
        return Outcome::Failed;
    }
    reachSaveStep(SaveStep::TemporaryWritten);
    reachSaveStep(SaveStep::TemporaryNamed);
    if (old == nullptr) {
        if (!moveToNewName(temporary, file)) {
            return Outcome::Failed;
        }
    } else if (::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
               0) {
        // NOTE: MOVEFILE_WRITE_THROUGH returns only once the rename is on disk. A file open
        // elsewhere without FILE_SHARE_DELETE refuses the rename and stays as it was.
        return Outcome::Failed;
    }
    named.release();
    return Outcome::Done;
}

}  // namespace

std::optional<std::string> readPlatformFile(const std::filesystem::path& file)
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

bool savePlatformFile(const std::filesystem::path& file, std::string_view bytes)
{
    WIN32_FILE_ATTRIBUTE_DATA entry{};
    // NOTE: the attributes are those of a link itself, not of its target.
    if (::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &entry) == 0) {
        // Only a missing file is made, and only the atomic way.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && replaceAtomically(file, bytes, nullptr) == Outcome::Done;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // NOTE: a replacement would put a plain file in the link's place; the target is written.
        return writeInPlace(file, bytes);
    }
    // A file the user may not write stays as it is, though the folder would take a replacement.
    const std::optional<Existing> existing = inspect(file);
    if (!existing) {
        return false;
    }
    if (existing->throughLink || existing->links > 1) {
        // NOTE: a replacement would put a plain file in the link's place, or give this name a new
        // file and leave the other names the old one.
        return writeInPlace(file, bytes);
    }
    switch (replaceAtomically(file, bytes, &*existing)) {
    case Outcome::Done:
        return true;
    case Outcome::FolderRefused:
        // A folder that takes no new file may still hold a file that can be written.
    case Outcome::SecurityNotKept:
        // A replacement would not keep who owns the file and who may use it.
    case Outcome::TemporaryBlocked:
        // The temporary's name holds what this save may not remove.
        return writeInPlace(file, bytes);
    case Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace wiblet::forms::detail
