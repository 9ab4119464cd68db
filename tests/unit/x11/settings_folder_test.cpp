// The per-user settings folder from $XDG_CONFIG_HOME, $HOME and the account's home folder.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "case_names.h"
#include "platform/x11/settings_folder.h"

namespace {

using wiblet::x11::settingsFolderFrom;

// Checks how the settings folder is chosen, first with a table of plain values for
// settingsFolderFrom, then through perUserSettingsFolder with the real environment and account.
// The first absolute path wins: the configuration home gets "/wiblet" added, the user's home and
// then the account's home get "/.config/wiblet", and with none of them the result is empty. The
// second part changes the environment of the whole test process, so SavedVariable objects put it
// back.
struct FolderCase {
    const char* name;
    const char* configHome;  // nullptr: unset
    const char* home;
    const char* accountHome;
    std::string folder;
};

// googletest finds this by the argument's type, so it has to stay in the namespace of FolderCase.
// A failure then shows the case's name instead of the raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolderTest, ComesFromTheFirstAbsolutePath)
{
    const FolderCase& c = GetParam();
    EXPECT_EQ(settingsFolderFrom(c.configHome, c.home, c.accountHome), c.folder);
}

// The last argument makes the test names, which googletest needs to be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsFolderTest,
    ::testing::Values(
        FolderCase{"ConfigHome", "/home/ann/cfg", "/home/ann", "/home/acct", "/home/ann/cfg/wiblet"},
        FolderCase{"ConfigHomeUnset", nullptr, "/home/ann", "/home/acct", "/home/ann/.config/wiblet"},
        // Empty or relative counts as unset, as the XDG rules say.
        FolderCase{"ConfigHomeEmpty", "", "/home/ann", nullptr, "/home/ann/.config/wiblet"},
        FolderCase{"ConfigHomeRelative", "cfg", "/home/ann", nullptr, "/home/ann/.config/wiblet"},
        FolderCase{"ConfigHomeTilde", "~/.config", "/home/ann", nullptr, "/home/ann/.config/wiblet"},
        // Made plain: no "." or ".." steps, no doubled or trailing slashes.
        FolderCase{"ConfigHomeWithSteps", "/home/ann/./x/../cfg//", "/home/ann", nullptr, "/home/ann/cfg/wiblet"},
        FolderCase{"ConfigHomeRoot", "/", "/home/ann", nullptr, "/wiblet"},
        FolderCase{"HomeTrailingSlash", nullptr, "/home/ann/", nullptr, "/home/ann/.config/wiblet"},
        FolderCase{"HomeRelativeGivesTheAccount", nullptr, "ann", "/home/acct", "/home/acct/.config/wiblet"},
        FolderCase{"HomeEmptyGivesTheAccount", "", "", "/home/acct", "/home/acct/.config/wiblet"},
        FolderCase{"NothingAbsolute", "cfg", "ann", "", ""}, FolderCase{"NothingAtAll", nullptr, nullptr, nullptr, ""}),
    wiblet::test_support::byCaseName);

// Restores an environment variable as it was when it goes out of scope.
class SavedVariable {
public:
    // Keeps the pointer, not a copy, so the name must outlive the object; a string literal does.
    explicit SavedVariable(const char* name) : name_(name)
    {
        if (const char* value = std::getenv(name)) {
            // Copied, because a later setenv or unsetenv may make getenv's pointer invalid.
            value_ = value;
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;
    ~SavedVariable()
    {
        // A variable that was set but empty is set to empty again, not unset.
        if (value_) {
            ::setenv(name_, value_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

// With $HOME and $XDG_CONFIG_HOME unset or relative, the account database gives the home folder.
TEST(PerUserSettingsFolder, WithoutAnAbsoluteHomeIsTheAccountsHomeFolder)
{
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    ASSERT_NE(account->pw_dir, nullptr);
    // Worked out before perUserSettingsFolder is called, since another getpwuid may overwrite the
    // record that account points to.
    const std::string expected = settingsFolderFrom(nullptr, nullptr, account->pw_dir);
    // Two empty results would agree and prove nothing.
    ASSERT_FALSE(expected.empty());
    // Both must exist before the first unsetenv, or they would save the changed values.
    const SavedVariable home("HOME");
    const SavedVariable configHome("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(wiblet::x11::perUserSettingsFolder(), expected) << "both unset";
    ::setenv("HOME", "relative/home", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(wiblet::x11::perUserSettingsFolder(), expected) << "both relative";
    ::setenv("HOME", "/somewhere/else", 1);
    // XDG_CONFIG_HOME is still relative here, so HOME decides, ahead of the account.
    EXPECT_EQ(wiblet::x11::perUserSettingsFolder(), "/somewhere/else/.config/wiblet") << "an absolute home";
}

}  // namespace
