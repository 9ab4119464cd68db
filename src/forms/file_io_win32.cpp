// Whole-file reading and crash-safe saving on Windows.
//
// Saving replaces the file atomically in the ordinary case: a temporary file beside it, created
// exclusively (so no existing file or link of that name is ever opened), forced to disk and moved
// over the file with write-through. Where a move would undo what the user set up (a symbolic link
// or other reparse point would become a plain file, a hard-linked file would lose its other names)
// or the folder refuses a new file, the file is written in place instead: a longer file is grown
// first, the new bytes go over the old ones from the start, the file is cut to the new length and
// flushed.
//
// Limits: the in-place write is not atomic. The atomic way gives the new file the folder's default
// security and plain attributes, not the old file's; a read-only file is left alone either way.
#include "forms/file_io.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdint>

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

// How many names the file has; 1 when that cannot be asked.
DWORD linkCount(const std::filesystem::path& file)
{
    Handle handle(::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || ::GetFileInformationByHandle(handle.get(), &info) == 0) {
        return 1;
    }
    return info.nNumberOfLinks;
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

enum class Outcome { Done, Failed, FolderRefused };

Outcome replaceAtomically(const std::filesystem::path& file, std::string_view bytes)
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
            return error == ERROR_ACCESS_DENIED ? Outcome::FolderRefused : Outcome::Failed;
        }
        if (!writeAll(handle.get(), bytes) || ::FlushFileBuffers(handle.get()) == 0 || !handle.close()) {
            return Outcome::Failed;
        }
        // NOTE: MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
        if (::MoveFileExW(temporary.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
            0) {
            return Outcome::Failed;
        }
        temporary.release();
        return Outcome::Done;
    }
    return Outcome::Failed;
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
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && replaceAtomically(file, bytes) == Outcome::Done;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // NOTE: a move would put a plain file in the link's place; the target is written instead.
        return writeInPlace(file, bytes);
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    if (linkCount(file) > 1) {
        // NOTE: a move would give this name a new file and leave the other names the old one.
        return writeInPlace(file, bytes);
    }
    switch (replaceAtomically(file, bytes)) {
    case Outcome::Done:
        return true;
    case Outcome::FolderRefused:
        // A folder that takes no new file may still hold a file that can be written.
        return writeInPlace(file, bytes);
    case Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace wiblet::forms::detail
