// Running part of a test as an ordinary user, for cases about permissions: tests may run as root,
// whom no permission bit stops.
//
// As root, the ordinary user is uid and gid 65534 (nobody), with no supplementary groups; as
// anyone else, the test's own user already is one. Limits: POSIX only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wiblet::test_support {

inline constexpr uid_t kOrdinaryUid = 65534;
inline constexpr gid_t kOrdinaryGid = 65534;

// True when the test runs as root, so that the ordinary user is another one.
[[nodiscard]] bool runsAsRoot();

// Gives the path, and everything under it, to the ordinary user (nothing to do when the test's
// user is the ordinary one). Throws std::runtime_error when that fails.
void handToOrdinaryUser(const std::filesystem::path& path);

// Runs body in a child process as the ordinary user and returns what it returned; a text that
// starts with "child failed:" when the child could not run it or died. body runs with none of the
// test framework's checks: it reports in its result.
[[nodiscard]] std::string runAsOrdinaryUser(const std::function<std::string()>& body);

// The words to put before a command so that it runs as the ordinary user: setpriv as root,
// nothing otherwise.
[[nodiscard]] std::vector<std::string> ordinaryUserPrefix();

}  // namespace wiblet::test_support
