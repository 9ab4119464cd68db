// End-to-end: Wiblet.exe answers /?, -h, --help and --version with a message box (a GUI program has no
// console to print to), shows no figure, and ends with status 0 once the box is closed. The Linux
// program's answers on its standard output are tested with the program's process tests.
#include "program_fixture.h"

#include <algorithm>

namespace wiblet::e2e {
namespace {

using WindowsCommandLine = ProgramTest;

TEST_P(WindowsCommandLine, HelpAndVersionAnswerInAMessageBoxAndEnd)
{
    struct Case {
        const char* argument;
        const char* firstLine;  // the start of what the box says first
    };
    for (const Case& c : {Case{"/?", "Usage: Wiblet.exe [COUNT]"}, Case{"--version", "Wiblet.exe 1.0.0"},
                          Case{"-h", "Usage: Wiblet.exe [COUNT]"}}) {
        SCOPED_TRACE(c.argument);
        ChildProcess& process = start({c.argument});
        std::optional<WindowState> box;
        ASSERT_TRUE(pollUntil(60s, [&] {
            for (const WindowState& w : allNamedWindows()) {
                if (w.width > 150 && w.height > 60)
                    box = w;
            }
            return box.has_value();
        })) << "no message box came";
        EXPECT_TRUE(figures().empty()) << "the figure came too";
        // The box's first line of text, under its title bar, in the box's left half.
        const Rect firstLine{box->left, box->top, box->left + box->width, box->top + 40};
        const std::string read = readTextLine(display(), firstLine, scratchDir());
        std::string wanted = c.firstLine;
        wanted = wanted.substr(0, wanted.find(' '));
        EXPECT_NE(read.find(wanted), std::string::npos) << "the box's first line reads \"" << read << "\"";
        tapKey(display(), "Return");
        const auto status = process.waitExit(30s);
        ASSERT_TRUE(status) << "the program did not end when the box was closed";
        EXPECT_EQ(status->code(), 0);
        EXPECT_FALSE(program().settingsFileExists());
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Programs, WindowsCommandLine, ::testing::Values(::wiblet::e2e::ProgramKind::Windows),
                         ::wiblet::e2e::programName);

}  // namespace wiblet::e2e
