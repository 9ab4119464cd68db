// The number rule, rounding half to even, the 32-bit conversion and the text of a single-precision
// number.
#include "forms/numbers.h"

#include "case_names.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wiblet::forms::numberOf;
using wiblet::forms::roundHalfEven;
using wiblet::forms::singleToText;
using wiblet::forms::toInt32;

// Infinity compares equal to itself, so the tables can use this constant with EXPECT_EQ. NaN does
// not, so a NaN result needs a check through std::isnan.
constexpr double kInf = std::numeric_limits<double>::infinity();

// NOTE: built piecewise rather than with operator+, which trips a false -Wrestrict in GCC 12 at -O2.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string all;
    for (const std::string& part : parts) {
        all += part;
    }
    return all;
}

std::string repeated(const std::string& piece, std::size_t count)
{
    std::string all;
    // The final size is known, so one allocation serves the million appends that the longest texts
    // need.
    all.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        all += piece;
    }
    return all;
}

// The shortest text that reads back as the value.
template <typename Number> std::string shortest(Number value)
{
    // Shortest round-trip texts of a float or a double fit easily: the longest double needs 24
    // characters, as in -2.2250738585072014e-308.
    std::array<char, 32> text{};
    // Without a format argument to_chars picks the fewest digits that read back to the same
    // Number. A float stays a float here, so 0.1F gives 0.1 and not the longer digits of its value
    // as a double.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    // to_chars writes no closing NUL, so the string is built from the range up to the end pointer.
    return {text.data(), end};
}

// A failure message that stays readable for texts of megabytes.
std::string shown(const std::string& text)
{
    constexpr std::size_t kShown = 60;
    if (text.size() <= kShown) {
        return "\"" + text + "\"";
    }
    // Only texts of 61 characters or more get here, so the two halves cannot overlap: a text of 61
    // shows its first 30, three dots, its last 30 and the count.
    return joined({"\"", text.substr(0, kShown / 2), "...", text.substr(text.size() - kShown / 2), "\" (",
                   std::to_string(text.size()), " characters)"});
}

struct NumberCase {
    std::string text;
    double expected;
};

// GoogleTest finds this overload through the namespace of the case type. It goes through shown
// because some cases carry a million characters.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << shown(c.text);
}

// One overload per case type gives byInput the text to name a test by. It must stand in the same
// namespace as its case type.
std::string inputText(const NumberCase& c)
{
    return c.text;
}

// Each case's test is named by its number and what it reads.
constexpr auto byInput = [](const auto& info) {
    // The call depends on the parameter type, so it is looked up when the lambda is instantiated.
    // That is why the inputText overloads further down are found although they are declared later.
    return wiblet::test_support::numberedName(info.index, inputText(info.param));
};

class NumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTable, ReadsTheLeadingNumber)
{
    const NumberCase& c = GetParam();
    // The comparison is exact, so a result that is off by one unit in the last place fails. Zero
    // is the exception: -0.0 equals 0, so the sign of a zero result goes unchecked.
    EXPECT_EQ(numberOf(c.text), c.expected) << "text: " << shown(c.text);
}

// Tabs, line feeds and spaces are skipped, but a carriage return ends the number, so "\r5" gives
// 0. A second point ends it too: "1.2.3" is 1.2. An exponent without digits is dropped, so "1e+"
// is 1. Hexadecimal is unsigned and takes no sign: &HFFFFFFFF is 4294967295, and -&H10 is 0.
// 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, ...992;
// ...995 goes up to ...996 for the same reason.
INSTANTIATE_TEST_SUITE_P(
    NumberRule, NumberTable,
    ::testing::Values(
        // Nothing numeric.
        NumberCase{"", 0}, NumberCase{"  ", 0}, NumberCase{"abc", 0}, NumberCase{"-", 0}, NumberCase{"+", 0},
        NumberCase{".", 0}, NumberCase{"-.", 0}, NumberCase{"e5", 0}, NumberCase{"--5", 0}, NumberCase{"+-5", 0},
        NumberCase{"\r5", 0}, NumberCase{"x12", 0},
        // Digits, sign and blanks anywhere.
        NumberCase{"123", 123}, NumberCase{" 1 2 3", 123}, NumberCase{"- 5", -5}, NumberCase{"-5", -5},
        NumberCase{"+7", 7}, NumberCase{"\t\n42", 42}, NumberCase{"4\t2\n", 42}, NumberCase{"12abc", 12},
        NumberCase{"007", 7}, NumberCase{"5040", 5040}, NumberCase{"-15", -15},
        // The full stop.
        NumberCase{"1.2.3", 1.2}, NumberCase{".5", 0.5}, NumberCase{"5.", 5}, NumberCase{"-.25", -0.25},
        NumberCase{"0.1", 0.1}, NumberCase{"1,5", 1}, NumberCase{"1 . 5", 1.5},
        // Exponents with E or D, either case.
        NumberCase{"1e3", 1000}, NumberCase{"1E3", 1000}, NumberCase{"1d2", 100}, NumberCase{"1D-2", 0.01},
        NumberCase{"2.5e1x", 25}, NumberCase{"1 e 3", 1000}, NumberCase{"1e", 1}, NumberCase{"1e+", 1},
        NumberCase{"1e-", 1}, NumberCase{"1ee3", 1}, NumberCase{"1e0000000000000000000003", 1000},
        // Hexadecimal and octal.
        NumberCase{"&H1F", 31}, NumberCase{"&h1f", 31}, NumberCase{"& H 1F", 31}, NumberCase{"&O17", 15},
        NumberCase{"&o17", 15}, NumberCase{"&H", 0}, NumberCase{"&O", 0}, NumberCase{"&Hxyz", 0}, NumberCase{"&O8", 0},
        NumberCase{"&O78", 7}, NumberCase{"&X12", 0}, NumberCase{"&", 0}, NumberCase{"&HFFFFFFFF", 4294967295.0},
        NumberCase{"&O37777777777", 4294967295.0}, NumberCase{"&H0001", 1}, NumberCase{"-&H10", 0},
        // Correct rounding and the ends of the range.
        NumberCase{"9007199254740993", 9007199254740992.0}, NumberCase{"9007199254740995", 9007199254740996.0},
        NumberCase{"1.7976931348623157e308", std::numeric_limits<double>::max()},
        NumberCase{"5e-324", std::numeric_limits<double>::denorm_min()}, NumberCase{"1e400", kInf},
        NumberCase{"-1e400", -kInf}, NumberCase{"1e-400", 0}, NumberCase{"1e99999999999999999999", kInf},
        NumberCase{"&H20000000000001", 9007199254740992.0}, NumberCase{"&H20000000000003", 9007199254740996.0}),
    byInput);

// Texts far longer than any double needs: where the decimal point sits and the written exponent
// together decide the value, however far apart they are.
const std::string kMillionZeros(1'000'000, '0');

// In the first case the digit 1 stands at 10^-1000001, and the exponent 1000007 lifts it to 10^6.
// Likewise 15 followed by a million zeros is 15 * 10^1000000, and e-1000001 brings it to 1.5. Code
// that limits the written exponent before adding the shift of the decimal point gets these wrong.
// The pair ending in ...157 and ...159 lies on either side of the point where rounding leaves the
// largest double for infinity.
INSTANTIATE_TEST_SUITE_P(
    LongTexts, NumberTable,
    ::testing::Values(
        // A long run of zeros after the point, undone by the exponent.
        NumberCase{joined({"0.", kMillionZeros, "1e1000007"}), 1e6},
        NumberCase{joined({"0.", kMillionZeros, "9007199254740993e1000015"}), 900719925474099.3},
        NumberCase{joined({"0.", kMillionZeros, "17976931348623157e1000309"}), std::numeric_limits<double>::max()},
        NumberCase{joined({"0.", kMillionZeros, "17976931348623159e1000309"}), kInf},
        NumberCase{joined({"0.", kMillionZeros, "1e1000310"}), kInf},
        NumberCase{joined({"-0.", kMillionZeros, "1e1000310"}), -kInf},
        NumberCase{joined({"0.", kMillionZeros, "1e99999999999999999999"}), kInf},
        // A long run of digits before the point, undone by a negative exponent.
        NumberCase{joined({"15", kMillionZeros, "e-1000001"}), 1.5},
        NumberCase{joined({"1", kMillionZeros, "e-1000310"}), 1e-310},
        NumberCase{joined({"5", kMillionZeros, "e-1000324"}), std::numeric_limits<double>::denorm_min()},
        NumberCase{joined({"1", kMillionZeros, "e-1000400"}), 0},
        NumberCase{joined({"1", kMillionZeros, "e-99999999999999999999"}), 0},
        NumberCase{joined({"1", kMillionZeros, ".5e-1000000"}), 1},
        // Leading zeros before the point do not move it.
        NumberCase{joined({kMillionZeros, "1.5"}), 1.5},
        // An exponent with a million digits.
        NumberCase{joined({"1e", std::string(1'000'000, '9')}), kInf},
        NumberCase{joined({"1e-", std::string(1'000'000, '9')}), 0},
        // Blanks between all the digits.
        NumberCase{joined({"0 .", repeated(" 0", 1'000'000), " 2 5 e 1 0 0 0 0 0 0"}), 0.25},
        NumberCase{joined({"1", repeated(" 0", 1'000'000), " e - 1 0 0 0 0 0 0"}), 1}),
    byInput);

TEST(NumberRule, StopsAtAnEmbeddedNul)
{
    // The explicit length of 3 carries the NUL into the view. The literal is split because \07
    // would be read as a single octal escape. A NUL is no blank: the result is 5, not 57.
    EXPECT_EQ(numberOf(std::string_view("5\0"
                                        "7",
                                        3)),
              5);
    EXPECT_EQ(numberOf(std::string_view("\0"
                                        "5",
                                        2)),
              0);
}

// Long texts exercise the cut to a bounded number of digits: the exponent bookkeeping of the
// digits dropped and the sticky digit that stands for them.
TEST(NumberRule, LongDigitRunsKeepTheirValue)
{
    // The 1 stands for 10^1000 and the exponent takes exactly that away, so the dropped zeros must
    // still count towards the size.
    EXPECT_EQ(numberOf(joined({std::string("1"), std::string(1000, '0'), std::string("e-1000")})), 1.0);
    EXPECT_EQ(numberOf(joined({std::string("0."), std::string(1000, '0'), std::string("5e1001")})), 5.0);
    // A thousand threes differ from a third by less than 10^-1000, so the nearest double is the
    // same as that of the division.
    EXPECT_EQ(numberOf(joined({std::string("."), std::string(1000, '3')})), 1.0 / 3.0);
    // Exactly halfway between two doubles would go to the even one; a far-away non-zero digit
    // makes it more than half, so it goes up.
    EXPECT_EQ(numberOf(joined({std::string("9007199254740993."), std::string(900, '0')})), 9007199254740992.0);
    // The 1 stands at the 901st decimal place. Code that simply drops far digits sees an exact tie
    // and gives ...992.
    EXPECT_EQ(numberOf(joined({std::string("9007199254740993."), std::string(900, '0'), std::string("1")})),
              9007199254740994.0);
    EXPECT_EQ(numberOf(std::string(1 << 20, '9')), kInf);
    EXPECT_EQ(numberOf(joined({std::string("0."), std::string(1 << 20, '0'), std::string("1")})), 0.0);
    // Each hexadecimal digit adds four bits and each octal digit three, so a million of them pass
    // the range of a double without any exponent.
    EXPECT_EQ(numberOf(joined({std::string("&H"), std::string(1 << 20, 'F')})), kInf);
    EXPECT_EQ(numberOf(joined({std::string("&O"), std::string(1 << 20, '7')})), kInf);
    EXPECT_EQ(numberOf(joined({std::string(1 << 20, ' '), std::string("7")})), 7.0);
}

TEST(NumberRule, SurvivesBinaryJunk)
{
    // A mebibyte of bytes from a fixed start value: the text is the same on each run, so a failure
    // can be repeated.
    std::string junk(1 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : junk) {
        // Unsigned arithmetic wraps at 2^32, which is the modulus this generator works with.
        state = state * 1103515245U + 12345U;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles.
        c = static_cast<char>(state >> 24);
    }
    // The prefixes lead the reader into its digit, hexadecimal and fraction paths before the junk
    // begins; the plain junk tests the start of the text.
    for (const std::string& text : {junk, "1" + junk, "&H" + junk, "-1." + junk}) {
        const double value = numberOf(text);
        // The values themselves are not predicted. What must hold is that the call returns and
        // never yields NaN.
        EXPECT_FALSE(std::isnan(value));
    }
}

struct RoundCase {
    double value;
    double expected;
};

void PrintTo(const RoundCase& c, std::ostream* os)
{
    *os << shortest(c.value) << " -> " << shortest(c.expected);
}

std::string inputText(const RoundCase& c)
{
    return shortest(c.value);
}

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTable, RoundsHalvesToEven)
{
    // Here too -0.0 passes for an expected 0, as in the cases -0.5 and -0.4.
    EXPECT_EQ(roundHalfEven(GetParam().value), GetParam().expected) << "value: " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Rounding, RoundTable,
                         ::testing::Values(RoundCase{2.5, 2}, RoundCase{3.5, 4}, RoundCase{-2.5, -2},
                                           RoundCase{-3.5, -4}, RoundCase{0.5, 0}, RoundCase{1.5, 2},
                                           RoundCase{-0.5, 0}, RoundCase{2.4, 2}, RoundCase{2.6, 3},
                                           RoundCase{-2.6, -3}, RoundCase{-0.4, 0}, RoundCase{7, 7},
                                           // Where adding 0.5 and flooring goes wrong.
                                           RoundCase{0.49999999999999994, 0},
                                           RoundCase{4503599627370497.0, 4503599627370497.0}, RoundCase{1e300, 1e300},
                                           RoundCase{kInf, kInf}, RoundCase{-kInf, -kInf}),
                         byInput);

TEST(Rounding, NanStaysNan)
{
    // NaN is unequal to itself, so this case cannot go into the table, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(roundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

struct Int32Case {
    double value;
    // An empty optional means that the rounded value does not fit into 32 bits, or that there is
    // no number at all, as for NaN.
    std::optional<std::int32_t> expected;
};

void PrintTo(const Int32Case& c, std::ostream* os)
{
    *os << shortest(c.value) << " -> ";
    if (c.expected) {
        *os << *c.expected;
    } else {
        *os << "overflow";
    }
}

std::string inputText(const Int32Case& c)
{
    return shortest(c.value);
}

class Int32Table : public ::testing::TestWithParam<Int32Case> {};

TEST_P(Int32Table, ConvertsOrOverflows)
{
    EXPECT_EQ(toInt32(GetParam().value), GetParam().expected) << "value: " << GetParam().value;
}

// The range is judged after rounding. 2147483647.4 rounds down and fits, while 2147483647.5 ties
// to the even 2147483648 and does not. At the other end -2147483648.5 ties to -2147483648, which
// fits, and -2147483648.6 becomes -2147483649, which does not.
INSTANTIATE_TEST_SUITE_P(ToInt32, Int32Table,
                         ::testing::Values(Int32Case{2147483647.4, 2147483647}, Int32Case{2147483647.5, std::nullopt},
                                           Int32Case{-2147483648.5, -2147483648},
                                           Int32Case{-2147483648.6, std::nullopt}, Int32Case{2.5, 2}, Int32Case{3.5, 4},
                                           Int32Case{-5, -5}, Int32Case{0, 0}, Int32Case{-0.5, 0},
                                           Int32Case{1e10, std::nullopt}, Int32Case{kInf, std::nullopt},
                                           Int32Case{-kInf, std::nullopt},
                                           Int32Case{std::numeric_limits<double>::quiet_NaN(), std::nullopt}),
                         byInput);

// The command line becomes a droplet count by the number rule and the rounding together.
struct CommandLineCase {
    std::string text;
    std::optional<std::int32_t> expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" -> ";
    if (c.expected) {
        *os << *c.expected;
    } else {
        *os << "overflow";
    }
}

std::string inputText(const CommandLineCase& c)
{
    return c.text;
}

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, GivesTheCount)
{
    // The same two calls in a row: text without a number becomes 0 and so a count of 0, while a
    // number beyond 32 bits gives no count.
    EXPECT_EQ(toInt32(numberOf(GetParam().text)), GetParam().expected) << "text: \"" << GetParam().text << "\"";
}

// "2.5" shows the rounding after the reading, and "1 2" shows blanks being skipped, giving 12.
// "1e400" is read as infinity first and overflows only in the conversion.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineTable,
                         ::testing::Values(CommandLineCase{"2.5", 2}, CommandLineCase{"3.5", 4},
                                           CommandLineCase{"abc", 0}, CommandLineCase{"  ", 0},
                                           CommandLineCase{"-5", -5}, CommandLineCase{"1 2", 12},
                                           CommandLineCase{"200 droplets", 200}, CommandLineCase{"1e3", 1000},
                                           CommandLineCase{"99999999999", std::nullopt},
                                           CommandLineCase{"-2147483648", -2147483648},
                                           CommandLineCase{"1e400", std::nullopt}),
                         byInput);

struct SingleCase {
    float value;
    std::string expected;
    // The default lets the cases with a full stop leave the separator out.
    char separator = '.';
};

void PrintTo(const SingleCase& c, std::ostream* os)
{
    *os << shortest(c.value) << " -> \"" << c.expected << '"';
}

std::string inputText(const SingleCase& c)
{
    // 12.5F and 5040.0F each occur twice with different separators, so this text alone does not
    // tell the cases apart; the index that byInput passes along does.
    return shortest(c.value);
}

class SingleTable : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleTable, WritesTheRuntimeText)
{
    EXPECT_EQ(singleToText(GetParam().value, GetParam().separator), GetParam().expected);
}

// Seven significant digits are kept, so 12345678 becomes 1.234568E+07. The plain form serves
// decimal exponents from -4 to 6; outside them comes a signed exponent of at least two digits.
// 9.9999999e-5 rounds at seven digits to 1.000000E-04 and so is written plainly. 9999999.6F is
// already 10000000 as a float, since floats of that size are whole numbers. Negative zero loses
// its sign.
INSTANTIATE_TEST_SUITE_P(SingleText, SingleTable,
                         ::testing::Values(SingleCase{5040.0F, "5040"}, SingleCase{-15.0F, "-15"},
                                           SingleCase{0.5F, "0.5"}, SingleCase{1234567.0F, "1234567"},
                                           SingleCase{12.5F, "12.5"}, SingleCase{9999999.0F, "9999999"},
                                           SingleCase{12345678.0F, "1.234568E+07"}, SingleCase{1e7F, "1E+07"},
                                           SingleCase{-2.5e-5F, "-2.5E-05"}, SingleCase{1e-5F, "1E-05"},
                                           SingleCase{0.0001F, "0.0001"}, SingleCase{0.00012345F, "0.00012345"},
                                           SingleCase{0.0F, "0"}, SingleCase{-0.0F, "0"}, SingleCase{0.1F, "0.1"},
                                           SingleCase{1.0F / 3.0F, "0.3333333"}, SingleCase{100.0F / 3.0F, "33.33333"},
                                           SingleCase{123456.7F, "123456.7"}, SingleCase{-1e20F, "-1E+20"},
                                           SingleCase{std::numeric_limits<float>::max(), "3.402823E+38"},
                                           SingleCase{std::numeric_limits<float>::min(), "1.175494E-38"},
                                           SingleCase{std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
                                           // The exponent of the rounded value decides the form.
                                           SingleCase{9.9999999e-5F, "0.0001"}, SingleCase{9999999.6F, "1E+07"},
                                           // The user's decimal separator.
                                           SingleCase{12.5F, "12,5", ','}, SingleCase{-1.5e-5F, "-1,5E-05", ','},
                                           SingleCase{5040.0F, "5040", ','}),
                         byInput);

// A position written and read back lands where it was: seven digits hold every whole number of
// twips a screen can have, and the halves that a fractional pixel size gives.
TEST(SingleText, ReadsBackByTheNumberRule)
{
    // The step of 7 keeps the loop short and still mixes odd and even pixels. The largest value,
    // 7996 * 15 + 0.5 = 119940.5, has exactly seven digits, so nothing is rounded away.
    for (int pixel = -2000; pixel <= 8000; pixel += 7) {
        for (const float twips : {static_cast<float>(pixel) * 15.0F, static_cast<float>(pixel) * 12.0F,
                                  static_cast<float>(pixel) * 15.0F + 0.5F}) {
            // The values are multiples of one half and exact in both types, so the cast back to
            // float must give the very same number.
            EXPECT_EQ(static_cast<float>(numberOf(singleToText(twips))), twips) << "twips: " << twips;
        }
    }
}

TEST(SingleText, ADecimalCommaReadsBackAsTheWholePart)
{
    // The text is "5047,5". The number rule stops at the comma, so the half is lost; only text
    // written with a full stop reads back in full.
    EXPECT_EQ(numberOf(singleToText(5047.5F, ',')), 5047.0);
}

}  // namespace
