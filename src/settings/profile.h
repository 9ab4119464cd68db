// A reader and writer of private-profile (INI) files with the semantics of the Windows profile
// functions, portable and byte-preserving.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace settings {

// The value of key in section of the file's text, as the profile reader sees it (names matched
// ASCII-case-insensitively, blanks trimmed, one pair of matching quotes removed), cut to at most
// maxBytes bytes; the empty text when the section or key is missing.
std::string profileGet(std::string_view fileText, std::string_view section, std::string_view key, std::size_t maxBytes);

// The file's text after setting key in section to value: an existing key is replaced in its
// line, a new key goes after the last line of its section, a new section at the end; every other
// byte stays as it was.
std::string profileSet(std::string_view fileText, std::string_view section, std::string_view key,
                       std::string_view value);

// profileGet on a file; the empty text when it cannot be read.
std::string readProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::size_t maxBytes);

// profileSet on a file, replacing it atomically. Returns false, and leaves the file as it was,
// when it cannot be written or when section, key or value holds a line break or NUL.
bool writeProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace settings
