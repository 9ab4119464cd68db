// The single-instance lock file of the Linux program: where it lives, what it is called, and that
// exactly one claimant holds it.
#include "qt_instance.h"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform_qt::ClaimResult;
using platform_qt::InstanceLock;
using platform_qt::lockDirectory;
using platform_qt::lockFileName;

namespace {

// A fresh private directory per test, removed afterwards.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so it needs a mutable buffer. The directory it
        // makes has mode 0700.
        std::string pattern = (fs::temp_directory_path() / "wiblet-lock-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Restoring the owner's rights first lets the removal enter the directory whatever mode a
        // test left on it. The error_code overloads keep a failure here from throwing.
        fs::permissions(root, fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    [[nodiscard]] std::string path(const std::string& name) const { return (root / name).string(); }

    fs::path root;
    const uid_t uid = ::getuid();
};

}  // namespace

TEST(LockFileName, KeepsSafeBytesReplacesOthersAndDropsTheScreen)
{
    struct Case {
        const char* display;
        const char* name;
    };
    // A trailing screen number goes only when it follows the colon: "host.example:10.0" loses ".0"
    // but keeps the dot in the host. Slashes become underscores, so no display string can name a
    // file in another directory. Replacement is by byte: the three-byte character and the colon of
    // the last case give four underscores.
    const Case cases[] = {
        {":0", "wiblet-_0.lock"},
        {":0.0", "wiblet-_0.lock"},
        {":57.1", "wiblet-_57.lock"},
        {"host.example:10.0", "wiblet-host.example_10.lock"},
        {"", "wiblet-.lock"},
        {"../../etc/passwd", "wiblet-.._.._etc_passwd.lock"},
        {"a b/c\\d\n", "wiblet-a_b_c_d_.lock"},
        {"\xE3\x81\x82:1", "wiblet-____1.lock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lockFileName(c.display), c.name) << c.display;
    }
}

TEST_F(TempRoot, RuntimeDirIsUsedWhenPrivate)
{
    ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    // The same root is passed as the temporary directory, where the fallback would be a
    // wiblet-<uid> subdirectory, so getting root itself back shows that the runtime directory was
    // chosen.
    EXPECT_EQ(lockDirectory(root.c_str(), uid, root.string()), root.string());
}

TEST_F(TempRoot, UntrustedRuntimeDirFallsBackToOwnTmpDirectory)
{
    const std::string fallback = path("wiblet-" + std::to_string(uid));
    const std::string writable = path("shared");
    ASSERT_EQ(::mkdir(writable.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, for example to 0755 under 022, so chmod is needed to make
    // it writable for everyone.
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    const std::string link = path("link");
    // The link leads to root, which is private and ours, so only its being a link can rule it out.
    ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);

    for (const std::string& runtime : {std::string("relative/dir"), writable, link, path("missing")}) {
        EXPECT_EQ(lockDirectory(runtime.c_str(), uid, root.string()), fallback) << runtime;
    }
    // Null stands for no runtime directory. The fallback exists by now, so this also checks that
    // an existing one is accepted again.
    EXPECT_EQ(lockDirectory(nullptr, uid, root.string()), fallback);

    struct stat st {};
    // lstat does not follow links, so a symlink in this place would fail the directory check.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700U);
}

TEST_F(TempRoot, TmpDirectoryThatIsNotOursIsRefused)
{
    const std::string fallback = path("wiblet-" + std::to_string(uid));

    // A symlink in its place, even to a private directory of ours.
    const std::string target = path("elsewhere");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), fallback.c_str()), 0);
    // The empty string means that no directory is usable.
    EXPECT_EQ(lockDirectory(nullptr, uid, root.string()), "");
    ASSERT_EQ(::unlink(fallback.c_str()), 0);

    // A directory others may enter or write to.
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    // Mode 0755 gives others no write access, yet being able to enter is enough for a refusal.
    ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
    EXPECT_EQ(lockDirectory(nullptr, uid, root.string()), "");
    ASSERT_EQ(::rmdir(fallback.c_str()), 0);

    // A plain file.
    ASSERT_EQ(::close(::open(fallback.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_EQ(lockDirectory(nullptr, uid, root.string()), "");
    ASSERT_EQ(::unlink(fallback.c_str()), 0);

    // Another owner: wiblet-<other uid> made by us is not that user's.
    EXPECT_EQ(lockDirectory(nullptr, uid + 1, root.string()), "");
}

TEST_F(TempRoot, OnlyOneClaimantHoldsTheLockUntilItLetsGo)
{
    const std::string file = path("wiblet-_0.lock");
    {
        InstanceLock first;
        ASSERT_EQ(first.claim(file), ClaimResult::Claimed);
        EXPECT_EQ(first.claim(file), ClaimResult::Claimed);  // asking again keeps the claim

        InstanceLock second;
        // The claim must conflict even inside one process, which a classic fcntl record lock would
        // not do.
        EXPECT_EQ(second.claim(file), ClaimResult::HeldByOther);
        EXPECT_FALSE(second.held());

        // Another process sees it taken too, and the claim survives being moved.
        InstanceLock moved = std::move(first);
        EXPECT_TRUE(moved.held());
        const pid_t child = ::fork();
        // The child reports through its exit status and leaves by _exit, so that it never runs the
        // fixture's TearDown, which would delete the directory under the parent.
        if (child == 0) {
            InstanceLock other;
            ::_exit(other.claim(file) == ClaimResult::HeldByOther ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both holders are gone here, but the file remains. The claim below succeeds on it, so a
    // leftover file alone does not count as a held lock.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    InstanceLock after;
    EXPECT_EQ(after.claim(file), ClaimResult::Claimed);
}

TEST_F(TempRoot, LockFileThatIsNotAPlainFileCannotTell)
{
    // The target does not exist, so an open that followed the link and created the file would
    // leave a trace for the last check.
    const std::string link = path("link.lock");
    ASSERT_EQ(::symlink(path("target").c_str(), link.c_str()), 0);
    const std::string fifo = path("fifo.lock");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = path("dir.lock");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);

    for (const std::string& file : {link, fifo, dir, std::string()}) {
        InstanceLock lock;
        // CannotTell is kept apart from HeldByOther: nothing here shows that another instance is
        // running.
        EXPECT_EQ(lock.claim(file), ClaimResult::CannotTell) << file;
        EXPECT_FALSE(lock.held());
    }
    EXPECT_FALSE(fs::exists(path("target")));  // the symlink was not followed
}
