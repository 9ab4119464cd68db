// Whole-file reading and crash-safe whole-file replacement, the engine's only file layer.
//
// Limits: meant for small files such as the settings file; a file is read into memory at once.
// Paths are std::filesystem::path; callers build them from UTF-8 text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace forms {

// Files larger than this are not read: a settings file is a few lines, and reading gigabytes on
// every look-up would hang the program (and a write then leaves such a file alone too).
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20U;

// All bytes of a regular file; nothing when it is missing, is no regular file (a folder, a pipe),
// is larger than kMaxFileBytes or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Replaces the file's content with bytes so that a crash at any moment leaves either the old file
// or the new one: the bytes go to a new temporary file in the same folder, reach the disk, and
// the temporary is then renamed over the file. The file is created when missing; an existing
// file keeps its permission bits. Returns false, leaving the file and the folder as they were,
// when any step fails.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace forms
