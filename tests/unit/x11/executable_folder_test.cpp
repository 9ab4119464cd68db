// The executable's folder as the Linux program hands it to the portable side: the system's bytes,
// whatever they are, from a copy of the probe program started from such folders.
#include "platform/x11/executable_folder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "temp_folder.h"
#include "test_process.h"

namespace fs = std::filesystem;
using wiblet::test_support::TempFolder;
using wiblet::x11::folderOfFile;
using wiblet::x11::test::ProcessOptions;
using wiblet::x11::test::TestProcess;

namespace {

// Runs the probe program from `program` (a copy, or a link to one) and returns the folder it
// reports; `beforeAsking` runs once it has started.
std::string folderReportedBy(const fs::path& program, const std::function<void()>& beforeAsking = {})
{
    TestProcess probe(ProcessOptions{program, {"folder"}, {}, {}});
    EXPECT_EQ(probe.readLine(), "ready") << program << " " << probe.readErrors();
    if (beforeAsking) {
        beforeAsking();
    }
    probe.writeInput("\n");
    const std::optional<std::string> output = probe.readOutput();
    const std::optional<int> status = probe.wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program << " " << probe.readErrors();
    return output.value_or("<no answer>");
}

fs::path copyOfProbeIn(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / "wiblet";
    fs::copy_file(WIBLET_X11_PROBE, copy);
    return copy;
}

}  // namespace

TEST(FolderOfFile, IsEverythingBeforeTheLastSlash)
{
    struct Case {
        std::string path;
        std::string folder;
    };
    const Case cases[] = {
        {"/usr/local/bin/wiblet", "/usr/local/bin"},
        {"/wiblet", "/"},
        {"//wiblet", "/"},
        {"/opt//wiblet", "/opt"},
        {"/opt/w\xff\xfe/wiblet", "/opt/w\xff\xfe"},
        {"/opt/a b/wiblet (deleted)", "/opt/a b"},
        {"/opt/line\nbreak/wiblet", "/opt/line\nbreak"},
        {"relative/wiblet", ""},
        {"wiblet", ""},
        {"", ""},
        {"/opt/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderOfFile(c.path), c.folder) << testing::PrintToString(c.path);
    }
}

TEST(ExecutableFolder, IsTheFoldersBytesWhateverTheyAre)
{
    const TempFolder temp;
    const std::string names[] = {
        "w\xff\xfe",                 // not UTF-8 at all
        "caf\xe9",                   // Latin-1
        "\xe6\x97\xa5\xe6\x9c\xac",  // UTF-8
        "a b\nc",                    // blanks and a line break
        "\\Windows\\style\\",        // backslashes are plain bytes here
    };
    for (const std::string& name : names) {
        const fs::path folder = temp.path() / name;
        EXPECT_EQ(folderReportedBy(copyOfProbeIn(folder)), folder.string()) << testing::PrintToString(name);
    }
}

TEST(ExecutableFolder, FollowsTheFileNotTheWayItWasStarted)
{
    const TempFolder temp;
    const fs::path real = temp.path() / "real";
    const fs::path program = copyOfProbeIn(real);

    // Through a symbolic link: the folder of the file itself.
    fs::create_directories(temp.path() / "links");
    fs::create_symlink(program, temp.path() / "links" / "wiblet");
    EXPECT_EQ(folderReportedBy(temp.path() / "links" / "wiblet"), real.string());

    // Deleted while it runs (an upgrade replaced it): still the folder it was started from.
    EXPECT_EQ(folderReportedBy(program, [&] { fs::remove(program); }), real.string());
}
