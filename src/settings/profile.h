// A reader and writer of private-profile (INI) files with the semantics of the Windows profile
// functions, portable and byte-preserving. A file is single-byte text, or UTF-16 when it begins
// with a byte order mark (FF FE little-endian, FE FF big-endian); callers speak UTF-8 either way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace wiblet::settings {

// The value of key in section of the file's text, as the profile reader sees it (names matched
// ASCII-case-insensitively, blanks trimmed) and hands it over in a buffer of maxBytes bytes and a
// NUL: a value quoted from end to end without its quotes, cut to at most maxBytes bytes; the
// empty text when the section or key is missing. The section "" holds the keys above the first
// header. A UTF-16 file's value comes back as UTF-8, cut between characters.
std::string profileGet(std::string_view fileText, std::string_view section, std::string_view key, std::size_t maxBytes);

// The file's text after setting key in section to value: an existing key (a line without "="
// included) is replaced in its line, a new key goes after the last line of its section, a new
// section at the end; every other byte stays as it was. A UTF-16 file gets UTF-16 text.
std::string profileSet(std::string_view fileText, std::string_view section, std::string_view key,
                       std::string_view value);

// profileGet on a file; the empty text when it cannot be read.
std::string readProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::size_t maxBytes);

// profileSet on a file, saved by forms::replaceFileAtomically (atomically, or in place through a
// link or in a folder that takes no new file). Returns false, and leaves the file as it was, when
// it cannot be read or written or when section, key or value holds a line break or NUL (or the
// section a "]", the key a "=" or a leading "[").
bool writeProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace wiblet::settings
