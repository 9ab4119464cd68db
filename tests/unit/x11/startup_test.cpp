// What the Linux program settles before Qt starts: the platform choice taken out of the command
// line, the display Qt will open, and the report of an error that ends the program.
#include "platform/x11/startup.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using wiblet::x11::displayArgument;
using wiblet::x11::kUnexpectedError;
using wiblet::x11::removePlatformChoice;
using wiblet::x11::runReportingErrors;
using wiblet::x11::wholeScaleFactor;

namespace {

// An argv of "wiblet" and the arguments, writable as main's is, with its closing nullptr.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> arguments) : texts_(std::move(arguments))
    {
        // The name goes in before any pointer is taken, because inserting moves the strings, and a
        // short string keeps its characters inside itself.
        texts_.insert(texts_.begin(), "wiblet");
        for (std::string& text : texts_) {
            pointers_.push_back(text.data());
        }
        pointers_.push_back(nullptr);
    }
    // Counts the texts, so it leaves out the closing nullptr and stays the same when a function
    // under test shortens the pointer array.
    [[nodiscard]] int argc() const { return static_cast<int>(texts_.size()); }
    [[nodiscard]] char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    // Points into texts_, which therefore must not change after construction. A copy of the object
    // would still point into the original's texts.
    std::vector<char*> pointers_;
};

// Leaves out the program's name. argc must be at least 1, or the range would run backwards.
std::vector<std::string> after(int argc, char** argv)
{
    return {argv + 1, argv + argc};
}

}  // namespace

TEST(RemovePlatformChoice, TakesOutWhatQtWouldReadAsThePlatform)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> left;
    };
    // A choice goes together with its value, and repeated ones all go; a closing "-platform"
    // without a value goes too. In "--qwindowgeometry -platform -platform z" the first "-platform"
    // is the geometry's value and stays, while the second is the option and goes with its "z".
    const Case cases[] = {
        {{}, {}},
        {{"80"}, {"80"}},
        {{"-platform", "offscreen"}, {}},
        {{"--platform", "wayland", "80"}, {"80"}},
        {{"80", "-platform", "minimal", "-display", ":1"}, {"80", "-display", ":1"}},
        {{"-platform", "minimal", "-platform", "offscreen"}, {}},
        {{"80", "-platform"}, {"80"}},
        // Forms Qt does not read as a platform choice stay as they are.
        {{"-platform=offscreen", "platform", "-Platform", "x"}, {"-platform=offscreen", "platform", "-Platform", "x"}},
        // The value of another of Qt's options is no option, whatever it reads.
        {{"-title", "-platform", "80"}, {"-title", "-platform", "80"}},
        {{"-platformtheme", "x", "-platform", "y", "5"}, {"-platformtheme", "x", "5"}},
        {{"--qwindowgeometry", "-platform", "-platform", "z"}, {"--qwindowgeometry", "-platform"}},
    };
    for (const Case& c : cases) {
        Arguments arguments(c.arguments);
        // From here on the returned count is the valid one; arguments.argc() still gives the old
        // one.
        const int argc = removePlatformChoice(arguments.argc(), arguments.argv());
        EXPECT_EQ(after(argc, arguments.argv()), c.left) << testing::PrintToString(c.arguments);
        // The shortened array must end in nullptr as main's does, for code that walks it without
        // the count.
        EXPECT_EQ(arguments.argv()[argc], nullptr);
    }
}

TEST(DisplayArgument, IsTheDisplayQtsX11PlatformOpens)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* display;  // nullptr: none, $DISPLAY counts
    };
    // The last complete "-display" wins, so ":1" followed by ":2" gives ":2". In "-visual -display
    // -display :5" the first "-display" is the value of -visual, and the second is read as the
    // option.
    const Case cases[] = {
        {{}, nullptr},
        {{"80"}, nullptr},
        {{"-display", ":3"}, ":3"},
        {{"--display", "unix:3.0", "80"}, "unix:3.0"},
        {{"-display", ":1", "80", "-display", ":2"}, ":2"},
        {{"80", "-display"}, nullptr},
        {{"-display=:4"}, nullptr},
        // Values of other options are not read as options.
        {{"-name", "-display", ":4"}, nullptr},
        {{"-visual", "-display", "-display", ":5"}, ":5"},
        {{"-title", "-display", ":6"}, nullptr},
        {{"-platform", "-display", ":7"}, nullptr},
    };
    for (const Case& c : cases) {
        Arguments arguments(c.arguments);
        const char* display = displayArgument(arguments.argc(), arguments.argv());
        if (c.display == nullptr) {
            EXPECT_EQ(display, nullptr) << testing::PrintToString(c.arguments);
        } else {
            // Leaves the test at the first missing display, so the cases after it are not run.
            ASSERT_NE(display, nullptr) << testing::PrintToString(c.arguments);
            EXPECT_STREQ(display, c.display) << testing::PrintToString(c.arguments);
        }
    }
}

TEST(RunReportingErrors, AnEscapedErrorIsReportedOnceAndEndsWithStatusOne)
{
    struct Case {
        const char* name;
        std::function<int()> body;
        int status;
        std::vector<std::string> reports;
    };
    // The bodies that only throw need "-> int": without it they would return void and not fit
    // std::function<int()>. The text of bad_alloc is asked for, not spelled out, because it
    // differs between standard libraries.
    const Case cases[] = {
        {"normal end", [] { return 0; }, 0, {}},
        {"own status", [] { return 3; }, 3, {}},
        {"std::exception",
         []() -> int { throw std::runtime_error("The settings file is damaged."); },
         1,
         {"The settings file is damaged."}},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, 1, {std::bad_alloc().what()}},
        {"not a std::exception", []() -> int { throw 42; }, 1, {std::string(kUnexpectedError)}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reports;
        // Each text is copied, since a string_view may refer to a message that goes away with its
        // exception.
        const int status = runReportingErrors(c.body, [&](std::string_view text) { reports.emplace_back(text); });
        EXPECT_EQ(status, c.status) << c.name;
        // Comparing the whole list also checks the count: one report for an error, none when the
        // body returns, even with status 3.
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

// The second exception must stay inside runReportingErrors too; one that escaped from main would
// end the program through std::terminate instead of with a status.
TEST(RunReportingErrors, AReportThatFailsStillEndsWithStatusOne)
{
    const int status = runReportingErrors([]() -> int { throw std::runtime_error("first"); },
                                          [](std::string_view) { throw std::runtime_error("no message box"); });
    EXPECT_EQ(status, 1);
}

// Halves go up, so 2.5 gives 3, and a small positive factor such as 0.3 gives 1, not 0. Blanks and
// tabs around the number are allowed, other text behind it is not. Zero, negative, infinite and
// overflowing values such as 1e400 give none.
TEST(WholeScaleFactor, IsTheUsersFactorToTheNearestWholeNumberOrNoneForNoNumber)
{
    const struct {
        const char* text;
        std::optional<std::string> handedOn;
    } cases[] = {
        {"1", "1"},   {"2", "2"},   {" 3 ", "3"}, {"2\t", "2"}, {"\t2", "2"}, {"1.25", "1"},
        {"1.5", "2"}, {"2.5", "3"}, {"0.3", "1"}, {"1e0", "1"}, {"0", {}},    {"-2", {}},
        {"", {}},     {"two", {}},  {"2x", {}},   {"nan", {}},  {"inf", {}},  {"1e400", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wholeScaleFactor(c.text), c.handedOn) << '"' << c.text << '"';
    }
}
