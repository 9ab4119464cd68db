// The texts the programs answer their command line with: the usage (-h, --help; /? on Windows),
// the version (--version) and the short usage after an option the program does not know.
//
// Both programs say the same; only the program's name and where a copy keeps its settings
// differ. Which words ask for them is each program's own reading (the Linux program reads past
// Qt's options first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wiblet {

enum class ProgramHost : std::uint8_t { Linux, Windows };

// The usage, ending in the line "This copy uses: <settingsFile>" (or none, when empty).
std::string usageText(ProgramHost host, std::string_view settingsFile);

// The version, the copyright and the licence, one line each.
std::string versionText(ProgramHost host);

// What a command line with an unknown option gets: the option named, the usage line, a pointer to
// --help.
std::string usageErrorText(std::string_view option);

// On Windows: true for a word that asks for the usage (/?, -h, --help).
bool asksForUsage(std::string_view word);

}  // namespace wiblet
