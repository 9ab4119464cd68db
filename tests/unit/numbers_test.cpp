// The number rule, rounding half to even, the 32-bit conversion and the text of a Single.
#include "forms/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using forms::roundHalfEven;
using forms::singleText;
using forms::toLong;
using forms::Val;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ValCase {
    std::string text;
    double expected;
};

class ValTable : public ::testing::TestWithParam<ValCase> {};

TEST_P(ValTable, ReadsTheLeadingNumber)
{
    const ValCase& c = GetParam();
    EXPECT_EQ(Val(c.text), c.expected) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    NumberRule, ValTable,
    ::testing::Values(
        // Nothing numeric.
        ValCase{"", 0}, ValCase{"  ", 0}, ValCase{"abc", 0}, ValCase{"-", 0}, ValCase{"+", 0}, ValCase{".", 0},
        ValCase{"-.", 0}, ValCase{"e5", 0}, ValCase{"--5", 0}, ValCase{"+-5", 0}, ValCase{"\r5", 0}, ValCase{"x12", 0},
        // Digits, sign and blanks anywhere.
        ValCase{"123", 123}, ValCase{" 1 2 3", 123}, ValCase{"- 5", -5}, ValCase{"-5", -5}, ValCase{"+7", 7},
        ValCase{"\t\n42", 42}, ValCase{"4\t2\n", 42}, ValCase{"12abc", 12}, ValCase{"007", 7}, ValCase{"5040", 5040},
        ValCase{"-15", -15},
        // The full stop.
        ValCase{"1.2.3", 1.2}, ValCase{".5", 0.5}, ValCase{"5.", 5}, ValCase{"-.25", -0.25}, ValCase{"0.1", 0.1},
        ValCase{"1,5", 1}, ValCase{"1 . 5", 1.5},
        // Exponents with E or D, either case.
        ValCase{"1e3", 1000}, ValCase{"1E3", 1000}, ValCase{"1d2", 100}, ValCase{"1D-2", 0.01}, ValCase{"2.5e1x", 25},
        ValCase{"1 e 3", 1000}, ValCase{"1e", 1}, ValCase{"1e+", 1}, ValCase{"1e-", 1}, ValCase{"1ee3", 1},
        ValCase{"1e0000000000000000000003", 1000},
        // Hexadecimal and octal.
        ValCase{"&H1F", 31}, ValCase{"&h1f", 31}, ValCase{"& H 1F", 31}, ValCase{"&O17", 15}, ValCase{"&o17", 15},
        ValCase{"&H", 0}, ValCase{"&O", 0}, ValCase{"&Hxyz", 0}, ValCase{"&O8", 0}, ValCase{"&O78", 7},
        ValCase{"&X12", 0}, ValCase{"&", 0}, ValCase{"&HFFFFFFFF", 4294967295.0},
        ValCase{"&O37777777777", 4294967295.0}, ValCase{"&H0001", 1}, ValCase{"-&H10", 0},
        // Correct rounding and the ends of the range.
        ValCase{"9007199254740993", 9007199254740992.0}, ValCase{"9007199254740995", 9007199254740996.0},
        ValCase{"1.7976931348623157e308", std::numeric_limits<double>::max()},
        ValCase{"5e-324", std::numeric_limits<double>::denorm_min()}, ValCase{"1e400", kInf}, ValCase{"-1e400", -kInf},
        ValCase{"1e-400", 0}, ValCase{"1e99999999999999999999", kInf}, ValCase{"&H20000000000001", 9007199254740992.0},
        ValCase{"&H20000000000003", 9007199254740996.0}));

TEST(NumberRule, StopsAtAnEmbeddedNul)
{
    EXPECT_EQ(Val(std::string_view("5\0"
                                   "7",
                                   3)),
              5);
    EXPECT_EQ(Val(std::string_view("\0"
                                   "5",
                                   2)),
              0);
}

// NOTE: built piecewise rather than with operator+, which trips a false -Wrestrict in GCC 12 at -O2.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string all;
    for (const std::string& part : parts) {
        all += part;
    }
    return all;
}

// Long texts exercise the cut to a bounded number of digits: the exponent bookkeeping of the
// digits dropped and the sticky digit that stands for them.
TEST(NumberRule, LongDigitRunsKeepTheirValue)
{
    EXPECT_EQ(Val(joined({std::string("1"), std::string(1000, '0'), std::string("e-1000")})), 1.0);
    EXPECT_EQ(Val(joined({std::string("0."), std::string(1000, '0'), std::string("5e1001")})), 5.0);
    EXPECT_EQ(Val(joined({std::string("."), std::string(1000, '3')})), 1.0 / 3.0);
    // Exactly halfway between two doubles would go to the even one; a far-away non-zero digit
    // makes it more than half, so it goes up.
    EXPECT_EQ(Val(joined({std::string("9007199254740993."), std::string(900, '0')})), 9007199254740992.0);
    EXPECT_EQ(Val(joined({std::string("9007199254740993."), std::string(900, '0'), std::string("1")})),
              9007199254740994.0);
    EXPECT_EQ(Val(std::string(1 << 20, '9')), kInf);
    EXPECT_EQ(Val(joined({std::string("0."), std::string(1 << 20, '0'), std::string("1")})), 0.0);
    EXPECT_EQ(Val(joined({std::string("&H"), std::string(1 << 20, 'F')})), kInf);
    EXPECT_EQ(Val(joined({std::string("&O"), std::string(1 << 20, '7')})), kInf);
    EXPECT_EQ(Val(joined({std::string(1 << 20, ' '), std::string("7")})), 7.0);
}

TEST(NumberRule, SurvivesBinaryJunk)
{
    std::string junk(1 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : junk) {
        state = state * 1103515245U + 12345U;
        c = static_cast<char>(state >> 24);
    }
    for (const std::string& text : {junk, "1" + junk, "&H" + junk, "-1." + junk}) {
        const double value = Val(text);
        EXPECT_FALSE(std::isnan(value));
    }
}

struct RoundCase {
    double value;
    double expected;
};

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTable, RoundsHalvesToEven)
{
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
                                           RoundCase{kInf, kInf}, RoundCase{-kInf, -kInf}));

TEST(Rounding, NanStaysNan)
{
    EXPECT_TRUE(std::isnan(roundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

struct LongCase {
    double value;
    std::optional<std::int32_t> expected;
};

class LongTable : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongTable, ConvertsOrOverflows)
{
    EXPECT_EQ(toLong(GetParam().value), GetParam().expected) << "value: " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(ToLong, LongTable,
                         ::testing::Values(LongCase{2147483647.4, 2147483647}, LongCase{2147483647.5, std::nullopt},
                                           LongCase{-2147483648.5, -2147483648}, LongCase{-2147483648.6, std::nullopt},
                                           LongCase{2.5, 2}, LongCase{3.5, 4}, LongCase{-5, -5}, LongCase{0, 0},
                                           LongCase{-0.5, 0}, LongCase{1e10, std::nullopt},
                                           LongCase{kInf, std::nullopt}, LongCase{-kInf, std::nullopt},
                                           LongCase{std::numeric_limits<double>::quiet_NaN(), std::nullopt}));

// The command line becomes a droplet count by the number rule and the rounding together.
struct CommandLineCase {
    std::string text;
    std::optional<std::int32_t> expected;
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, GivesTheCount)
{
    EXPECT_EQ(toLong(Val(GetParam().text)), GetParam().expected) << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineTable,
                         ::testing::Values(CommandLineCase{"2.5", 2}, CommandLineCase{"3.5", 4},
                                           CommandLineCase{"abc", 0}, CommandLineCase{"  ", 0},
                                           CommandLineCase{"-5", -5}, CommandLineCase{"1 2", 12},
                                           CommandLineCase{"200 droplets", 200}, CommandLineCase{"1e3", 1000},
                                           CommandLineCase{"99999999999", std::nullopt},
                                           CommandLineCase{"-2147483648", -2147483648},
                                           CommandLineCase{"1e400", std::nullopt}));

struct SingleCase {
    float value;
    std::string expected;
    char separator = '.';
};

class SingleTable : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleTable, WritesTheRuntimeText)
{
    EXPECT_EQ(singleText(GetParam().value, GetParam().separator), GetParam().expected);
}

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
                                           SingleCase{5040.0F, "5040", ','}));

// A position written and read back lands where it was: seven digits hold every whole number of
// twips a screen can have, and the halves that a fractional pixel size gives.
TEST(SingleText, ReadsBackByTheNumberRule)
{
    for (int pixel = -2000; pixel <= 8000; pixel += 7) {
        for (const float twips : {static_cast<float>(pixel) * 15.0F, static_cast<float>(pixel) * 12.0F,
                                  static_cast<float>(pixel) * 15.0F + 0.5F}) {
            EXPECT_EQ(static_cast<float>(Val(singleText(twips))), twips) << "twips: " << twips;
        }
    }
}

TEST(SingleText, ADecimalCommaReadsBackAsTheWholePart)
{
    EXPECT_EQ(Val(singleText(5047.5F, ',')), 5047.0);
}

}  // namespace
