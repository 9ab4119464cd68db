// Whole-file reading and crash-safe whole-file saving, the engine's only file layer.
//
// The shared part lives in file_io.cpp; the platform's part in file_io_posix.cpp or
// file_io_win32.cpp, one of which is built.
//
// Limits: meant for small files such as the settings file; a file is read into memory at once.
// Paths are std::filesystem::path; callers build them from UTF-8 text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace wiblet::forms {

// Files larger than this are not read: a settings file is a few lines, and reading gigabytes on
// every look-up would hang the program (and a write then leaves such a file alone too).
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20U;

// All bytes of a regular file (through a link, if it is one); nothing when it is missing, is no
// regular file (a folder, a pipe), is larger than kMaxFileBytes or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Makes bytes the file's content. The ordinary way is atomic, so that a crash at any moment
// leaves either the old file or the new one: the bytes go to a temporary file in the same folder,
// reach the disk, and the temporary replaces the file, keeping its owner and permissions. A
// missing file is created, but never where another name (a dangling link included) has appeared.
// The one temporary an interrupted save may leave beside the file (see temporaryBeside) is removed
// by the next save. The file is instead written in place, over its old bytes from the start, then
// cut to the new length and flushed, when replacing it would break what the user set up or cannot
// be done: the path is a symbolic link (its target is written, the link stays), the file has more
// than one hard link, a replacement could not keep the file's owner or permissions, or the folder
// takes no new file while the file itself can be written. Left alone are: a file the user may not
// write (a read-only file included, whoever runs the program), a symbolic link that someone other
// than the user could have planted (POSIX: a link of another owner, or in a folder that others may
// write; to the file or to any folder on the way to it), a dangling link, and anything but a regular file. Returns
// false when any step fails; the atomic way then leaves the file as it was, the in-place way leaves the file as it was
// when it fails before writing.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

namespace detail {

// For the platform halves of the file layer only.

// The one temporary file a save makes beside the file: the file's name and ".tmp" (while it is
// written it has no name at all where the platform allows that).
std::filesystem::path temporaryBeside(const std::filesystem::path& file);

// The moments of an atomic save at which an interruption leaves something behind. Tests stop a
// save at one of them, as a crash or a kill would.
enum class SaveStep {
    TemporaryWritten,  // the new bytes are on disk in the temporary, before it has its name if it can
    TemporaryNamed,    // the temporary has its name beside the file, just before it replaces the file
};
using SaveStepHook = void (*)(SaveStep step);
// For tests: the hook is called at each step from then on; nullptr (the default) calls none.
void setSaveStepHook(SaveStepHook hook);
void reachSaveStep(SaveStep step);

// Whether an atomic save may write its temporary without a name (Linux); tests turn it off to run
// the way a file system without unnamed files takes.
enum class UnnamedTemporaries { WherePossible, Never };
void setUnnamedTemporaries(UnnamedTemporaries use);
[[nodiscard]] UnnamedTemporaries unnamedTemporaries();

// What the system or the file system may lack (POSIX), for tests to run the way a save takes
// without it: files without a name (the open says EOPNOTSUPP), /proc, and the reservation of room
// for a longer file (posix_fallocate says EOPNOTSUPP). A bit set; 0 (the default): none lacks.
enum MissingFeature : unsigned { kNoUnnamedFiles = 1U, kNoProc = 2U, kNoRoomReservation = 4U };
void setMissingFeatures(unsigned features);
[[nodiscard]] bool lacks(MissingFeature feature);

// Removes the temporary file when it goes out of scope, unless the rename has consumed it.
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
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    std::filesystem::path path_;
    bool released_ = false;
};

// readWholeFile and replaceFileAtomically of the platform; they may throw on lack of memory.
std::optional<std::string> readPlatformFile(const std::filesystem::path& file);
bool savePlatformFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace detail

}  // namespace wiblet::forms
