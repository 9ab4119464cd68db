// The Linux program's --help, -h and --version: answered on standard output with status 0 before
// any display is opened; an unknown option gets a short usage on standard error and status 2;
// every other command line (numbers, negative ones included, and Qt's options) starts the toy.
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ordinary_user.h"
#include "temp_folder.h"
#include "test_process.h"
#include "wiblet_version.h"

namespace {

namespace fs = std::filesystem;
using wiblet::x11::test::entry;
using wiblet::x11::test::ProcessOptions;
using wiblet::x11::test::TestProcess;

// Starts the built program as a child process and judges it by its standard output, standard error
// and exit status. The tests pass argument lists to runProgram, which collects the three into one
// Outcome. No display is named to the child, so a command line that goes on to start the toy ends
// with status 1 and the display message, while help and version give 0 and an unknown option gives
// 2. The last test copies the program into a read-only folder and runs it there as an ordinary
// user, because the help text depends on where the settings would be kept.
struct Outcome {
    std::string output;
    std::string errors;
    int status = -1;
};

// Runs the program with no X display at all.
Outcome runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   std::vector<std::string> environment = {})
{
    // The list is taken by value, so adding PATH leaves the caller's own list alone. A caller that
    // passed DISPLAY here would undo what the tests rely on.
    environment.push_back(entry("PATH", "/usr/bin:/bin"));
    TestProcess process(ProcessOptions{program, arguments, environment, {}});
    Outcome result;
    // Output without an end becomes a text that matches none of the expectations, so the test
    // fails with a readable reason.
    result.output = process.readOutput().value_or("(no end of output)");
    const auto status = process.wait();
    // WEXITSTATUS has a meaning only after a normal exit. A child that was killed by a signal, or
    // gave no status, becomes -1, which no real exit status (0 to 255) can equal.
    result.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    result.errors = process.readErrors();
    return result;
}

// One closing line break is not counted as a line of its own: "a\nb\n" gives "b", and so does
// "a\nb". An empty text gives "".
std::string lastLine(const std::string& text)
{
    const auto end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
    // The search starts before the closing line break, or it would find that one. For "a\nb\n" end
    // is 3, the search from 2 finds index 1, and the line is the one character at 2. The test for
    // 0 keeps the unsigned end - 1 from wrapping round.
    const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutADisplay)
{
    const fs::path program = WIBLET_PROGRAM;
    // Expected for a program whose folder can be written; the last test covers a folder that
    // cannot.
    const std::string besideProgram = (program.parent_path() / "Wiblet.ini").string();
    // Help is asked for before or after a number and behind one of Qt's options with its value.
    // The display :99 is never reached, as status 0 and the empty error output show.
    const std::vector<std::vector<std::string>> asksForHelp = {
        {"--help"}, {"-h"}, {"--help", "10"}, {"10", "--help"}, {"-display", ":99", "-h"}};
    for (const auto& arguments : asksForHelp) {
        const Outcome r = runProgram(program, arguments);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(arguments);
        EXPECT_EQ(r.errors, "") << testing::PrintToString(arguments);
        // Searching backwards from position 0 can match only at 0, so this checks how the text
        // begins.
        EXPECT_EQ(r.output.rfind("Usage: wiblet [COUNT]\n", 0), 0U) << r.output;
        for (const char* part : {"COUNT", "--version", "Wiblet.ini", "~/.config/wiblet/", "終了",
                                 "A missing NYOU means little (40)", "put NYOU=3 under [Option]"}) {
            EXPECT_NE(r.output.find(part), std::string::npos) << part << " in " << r.output;
        }
        EXPECT_EQ(lastLine(r.output), "This copy uses: " + besideProgram);
    }

    EXPECT_EQ(runProgram(program, {"--help"}).output.find("in force only while the settings hold no amount"),
              std::string::npos);

    // The whole text is compared, so an added or missing line fails. WIBLET_COPYRIGHT has to be a
    // string literal, because it is joined to the literals beside it.
    const Outcome version = runProgram(program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("wiblet ") + WIBLET_VERSION + "\n" WIBLET_COPYRIGHT "\n" +
                                  "License MIT: <https://opensource.org/license/mit>\n"
                                  "This is free software: you are free to change and redistribute it.\n"
                                  "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(version.errors, "");
}

// Near misses of the real options, such as "-help" and "--help=x", count as unknown. "--" does not
// end the options but is itself the unknown one, so the "--help" behind it goes unanswered. In
// "-display :0 -q" the value is passed over and "-q" is named.
TEST(CommandLineTest, AnUnknownOptionGetsAShortUsageAndStatusTwo)
{
    // The first word that begins with '-' and is neither a number nor Qt's is named.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {{{"--foo"}, "--foo"},
                                                                                 {{"-x"}, "-x"},
                                                                                 {{"--help=x"}, "--help=x"},
                                                                                 {{"--helpme"}, "--helpme"},
                                                                                 {{"-help"}, "-help"},
                                                                                 {{"--Version"}, "--Version"},
                                                                                 {{"-v"}, "-v"},
                                                                                 {{"10", "--foo"}, "--foo"},
                                                                                 {{"--", "--help"}, "--"},
                                                                                 {{"-"}, "-"},
                                                                                 {{"-display", ":0", "-q"}, "-q"}};
    for (const auto& [arguments, option] : cases) {
        const Outcome r = runProgram(WIBLET_PROGRAM, arguments);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(r.output, "") << testing::PrintToString(arguments);
        EXPECT_EQ(r.errors, "wiblet: unknown option '" + option +
                                "'\nUsage: wiblet [COUNT]\nTry 'wiblet --help' for more information.\n")
            << testing::PrintToString(arguments);
    }
}

// A word after an option that takes a value is that value, so "-h" after -display asks for no
// help. "-5x" is let through although it is no clean number, and "x-y" because its '-' is not in
// front.
TEST(CommandLineTest, EveryOtherCommandLineStartsTheToy)
{
    // With no display, starting the toy ends with its one message.
    const std::vector<std::vector<std::string>> starts = {{"10"},
                                                          {"-10"},
                                                          {"-.5"},
                                                          {"-5x"},
                                                          {"help"},
                                                          {"x-y"},
                                                          {"-display", "-h"},
                                                          {"-title", "--foo"},
                                                          {"-style=fusion"},
                                                          {"-reverse", "12"},
                                                          {"-name", "--version"}};
    for (const auto& arguments : starts) {
        const Outcome r = runProgram(WIBLET_PROGRAM, arguments);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(r.output, "") << testing::PrintToString(arguments);
        EXPECT_EQ(r.errors, "wiblet: cannot open the X display\n") << testing::PrintToString(arguments);
    }
}

TEST(CommandLineTest, HelpNamesTheUsersOwnFileForAProgramInAFolderItCannotWrite)
{
    wiblet::test_support::TempFolder root;
    const fs::path bin = root.path() / "usr" / "bin";
    fs::create_directories(bin);
    fs::copy_file(WIBLET_PROGRAM, bin / "wiblet");
    // Comes after the copy is made, so that the ordinary user is given the finished tree.
    wiblet::test_support::handToOrdinaryUser(root.path());
    // Replaces the whole mode, leaving no write bit for anyone. Root would pass over these bits,
    // which is why the program runs as an ordinary user.
    fs::permissions(bin,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path config = root.path() / "config";

    std::vector<std::string> command = wiblet::test_support::ordinaryUserPrefix();
    command.push_back((bin / "wiblet").string());
    command.emplace_back("--help");
    // setpriv is found where util-linux puts it; the program itself is named by its full path.
    const fs::path runner = fs::path("/usr/bin") / command.front();
    // The first word is already the program to run, so only the rest are arguments.
    const Outcome r = runProgram(runner, std::vector<std::string>(command.begin() + 1, command.end()),
                                 {entry("XDG_CONFIG_HOME", config.string()), entry("HOME", root.path().string())});
    // Without write permission on the folder the copy inside could not be removed again.
    fs::permissions(bin, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(lastLine(r.output), "This copy uses: " + (config / "wiblet" / "Wiblet.ini").string());
    // The test never makes this folder itself, so finding it would mean that asking for help had a
    // side effect.
    EXPECT_FALSE(fs::exists(config)) << "the help made the settings folder";
}

}  // namespace
