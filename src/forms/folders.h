// Questions about folders and the making of a user's own folder, beside the file layer
// (file_io.h). The platform's part is folders_posix.cpp or folders_win32.cpp, one of which is
// built.
//
// Limits: a check answers for the moment it is made; the folder may change right after it.
#pragma once

#include <filesystem>

namespace wiblet::forms {

// True when the running user may make a new file in the folder now, as far as the folder's
// permissions tell; false for anything but an existing folder. Leaves no trace: nothing is made,
// opened for writing or touched (POSIX: faccessat with the effective ids; Windows: an access
// check of the folder's security against the process's token). A folder on a medium mounted
// read-only counts as refusing on POSIX; on Windows only its permissions are asked.
bool folderTakesNewFile(const std::filesystem::path& folder);

// Makes the folder, with every missing folder above it, for the user alone (POSIX: mode 0700,
// as a user's configuration folder is made; Windows: the security the parent folder passes on).
// An existing folder is left as it is. Returns true when the folder exists afterwards; false when
// the path is not absolute, names something else than a folder, or a step fails (what was made
// before the failure stays).
bool makeUserFolder(const std::filesystem::path& folder);

// True when the folder holds an installed copy of the program, which keeps its settings in the
// user's own folder whoever runs it, root and administrators included, so that nothing is ever
// written where it is installed. POSIX: the folder is the bin folder of an install prefix (the
// build's WIBLET_INSTALL_BINDIR below the prefix) and the prefix holds the program's desktop entry
// (WIBLET_INSTALL_DATADIR/applications/wiblet.desktop), as `cmake --install` and the packages put
// them; a copy anywhere else is a portable one. Windows: the folder lies in Program Files (either
// of them), where only an installer or an administrator puts programs.
bool isInstalledProgramFolder(const std::filesystem::path& folder);

}  // namespace wiblet::forms
