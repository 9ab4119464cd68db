// The private-profile reader and writer: reads of well-formed and damaged texts, byte-exact
// writes, and the file layer's atomic replacement on a real folder.
#include "settings/profile.h"

#include "case_names.h"
#include "forms/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#endif

namespace {

namespace fs = std::filesystem;
namespace settings = wiblet::settings;
namespace forms = wiblet::forms;
using namespace std::string_literals;

// The size limit of a read where a case names no other. The quoted values of 508, 509, 510 and 600
// characters further down are chosen around it.
constexpr std::size_t kReadSettingBytes = 510;

// A linear congruential generator modulo 2 to the 32nd; the unsigned product wraps by definition.
// The low bits of such a generator repeat after short periods, so each byte is taken from the top
// eight. The same size and seed give the same bytes again, which lets a failing junk case be
// repeated.
std::string junkBytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245U + 12345U;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

enum class ByteOrder { LittleEndian, BigEndian };

// A Unicode profile file: the byte order mark (FF FE or FE FF), then the text in UTF-16 of that
// byte order.
std::string utf16File(std::u16string_view text, ByteOrder order = ByteOrder::LittleEndian)
{
    const bool little = order == ByteOrder::LittleEndian;
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // Units are written one by one without a check of surrogate pairs or NULs, so a case can build
    // damaged text too. For U+20AC the bytes are AC 20 in little-endian and 20 AC in big-endian
    // order.
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFFU);
        const char high = static_cast<char>(unit >> 8U);
        bytes.push_back(little ? low : high);
        bytes.push_back(little ? high : low);
    }
    return bytes;
}

std::string utf16BigEndianFile(std::u16string_view text)
{
    return utf16File(text, ByteOrder::BigEndian);
}

// --- Reading -------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    // The whole file as raw bytes, byte order mark included. profileGet works on this text alone,
    // so these cases create no file.
    std::string file;
    std::string section;
    std::string key;
    // What must come back. Empty stands for an absent section, an absent key and an empty value
    // alike, since the reader returns a plain string.
    std::string expected;
    std::size_t maxBytes = kReadSettingBytes;
};

// googletest finds this overload through the argument's type and prints the case name in a
// failure; without it the report would show the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Names are compared after blanks are trimmed and without regard to ASCII case; tab, vertical tab,
// form feed and 0x1A count as blanks, while 0x01 does not. The first section of a name ends the
// search: with a first [L] holding X and a second [L] holding Y, a query for Y gives nothing.
class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValue)
{
    const ReadCase& c = GetParam();
    // The header name reaches to the last closing bracket, so "[a] b [c] d" is section "a] b [c".
    // A line without an equals sign is a key with an empty value and hides a later one: after the
    // lines X and X=5, X reads as empty. A NUL ends the text of its line, but a header cut short
    // by one still closes the section before it.
    EXPECT_EQ(settings::profileGet(c.file, c.section, c.key, c.maxBytes), c.expected);
}

// Texts with \0 in them need the s suffix, since a plain literal would become a std::string that
// stops at the first NUL. A hex escape takes in all hex digits after it, which is why some
// literals are split before the letter b. UTF-16 text that is cut short is cut between characters:
// U+00E9 and U+20AC take 2 and 3 bytes of UTF-8, so a limit of 4 leaves only the first.
INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileRead,
    ::testing::Values(
        ReadCase{"Plain", "[Option]\r\nNYOU=1\r\n", "Option", "NYOU", "1"},
        ReadCase{"NamesIgnoreAsciiCase", "[option]\r\nnYoU=2\r\n", "OPTION", "NYOU", "2"},
        ReadCase{"BlanksAroundNamesAndValue", "  [ WATCH ] \r\n\t FIX =  TRUE \t\r\n", "WATCH", "FIX", "TRUE"},
        ReadCase{"BlanksInsideKept", "[L]\r\nX=a \t b\r\n", "L", "X", "a \t b"},
        ReadCase{"ControlBlanksAndCtrlZTrimmed", "[L]\r\n\v\f X \x1A= \x1A\v1\f \r\n", "L", "X", "1"},
        ReadCase{"ControlBlanksAroundSectionName", "[\x1A L\v]\r\nX=1\r\n", "L", "X", "1"},
        ReadCase{"HeaderAfterCtrlZ", "[M]\r\n\x1A[L]\r\nX=1\r\n", "L", "X", "1"},
        ReadCase{"HeaderAfterVerticalTab", "[M]\r\n\v\f[L]\r\nX=1\r\n", "L", "X", "1"},
        ReadCase{"OtherControlsAreNoBlanks", "[L]\r\n\x01X=1\r\nX=2\r\n", "L", "X", "2"},
        ReadCase{"QueryNamesTrimmed", "[L]\r\nX=1\r\n", " L ", " X\t", "1"},
        ReadCase{"MissingSection", "[A]\r\nX=1\r\n", "B", "X", ""},
        ReadCase{"MissingKey", "[A]\r\nX=1\r\n", "A", "Y", ""},
        ReadCase{"KeyOfAnotherSection", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n", "B", "X", ""},
        ReadCase{"SectionEndsAtNextHeader", "[L]\r\n[M]\r\nX=1\r\n", "L", "X", ""},
        ReadCase{"KeysAboveFirstHeaderNotInNamedSection", "X=1\r\n[L]\r\nY=2\r\n", "L", "X", ""},
        ReadCase{"KeysAboveFirstHeaderAreEmptyName", "X=1\r\n[]\r\nY=2\r\n", "", "X", "1"},
        ReadCase{"KeysAboveFirstHeaderEndAtIt", "X=1\r\n[L]\r\nY=2\r\n", "", "Y", ""},
        ReadCase{"EmptyHeaderNotFoundByEmptyName", "[]\r\nY=2\r\n", "", "Y", ""},
        ReadCase{"BlankHeaderNotFoundByEmptyName", "[L]\r\n[ ]\r\nY=2\r\n", " ", "Y", ""},
        ReadCase{"FirstDuplicateSectionWins", "[L]\r\nX=1\r\n[l]\r\nX=2\r\n", "L", "X", "1"},
        ReadCase{"LaterDuplicateSectionNotLookedAt", "[L]\r\nX=1\r\n[L]\r\nY=3\r\n", "L", "Y", ""},
        ReadCase{"FirstDuplicateKeyWins", "[L]\r\nX=1\r\nx=2\r\n", "L", "X", "1"},
        ReadCase{"LineWithoutEqualsIsEmptyKey", "[L]\r\nX\r\nX=5\r\n", "L", "X", ""},
        ReadCase{"LineWithoutEqualsTrimmed", "[L]\r\n  x \t\r\nX=5\r\n", "L", "X", ""},
        ReadCase{"LineWithoutEqualsHidesNothingElse", "[L]\r\nXY\r\nX=5\r\n", "L", "X", "5"},
        ReadCase{"BlankLineIsNoKey", "[L]\r\n \t\r\n=5\r\n", "L", "", "5"},
        ReadCase{"SplitAtFirstEquals", "[L]\r\nX=a=b\r\n", "L", "X", "a=b"},
        ReadCase{"TextAfterBracketIgnored", "[L] junk=1\r\nX=1\r\n", "L", "X", "1"},
        ReadCase{"SectionNameRunsToLastBracket", "[d]]\r\nX=1\r\n", "d]", "X", "1"},
        ReadCase{"SectionNameNotCutAtFirstBracket", "[d]]\r\nX=1\r\n", "d", "X", ""},
        ReadCase{"SectionNameSpansBrackets", "[a] b [c] d\r\nX=1\r\n", "a] b [c", "X", "1"},
        ReadCase{"BracketWithoutCloseIsNoSection", "[M]\r\n[L\r\nX=1\r\n", "M", "X", "1"},
        ReadCase{"BracketWithoutCloseIsAKey", "[M]\r\n[L=2\r\n", "M", "[L", "2"},
        ReadCase{"NoCommentSyntax", "[L]\r\n;X=1\r\n", "L", ";X", "1"},
        ReadCase{"SemicolonLineIsNotKeyX", "[L]\r\n;X=1\r\n", "L", "X", ""},
        ReadCase{"DoubleQuotesRemoved", "[L]\r\nX=\" 5 \"\r\n", "L", "X", " 5 "},
        ReadCase{"SingleQuotesRemoved", "[L]\r\nX='TRUE'\r\n", "L", "X", "TRUE"},
        ReadCase{"OnlyOnePairRemoved", "[L]\r\nX=\"\"a\"\"\r\n", "L", "X", "\"a\""},
        ReadCase{"MismatchedQuotesKept", "[L]\r\nX=\"a'\r\n", "L", "X", "\"a'"},
        ReadCase{"LoneQuoteKept", "[L]\r\nX=\"\r\n", "L", "X", "\""},
        ReadCase{"QuotesAfterBlanksRemoved", "[L]\r\nX= \x1A'a' \r\n", "L", "X", "a"},
        // A quoted value in a buffer that is too small, as the platform's reader hands it over: the
        // opening quote never takes room, and a text that fills the buffer loses its last character.
        ReadCase{"QuotedValueFitsThenUnquoted", "[L]\r\nX=\"abcdef\"\r\n", "L", "X", "abcdef", 8},
        ReadCase{"QuotedValueUpToItsClosingQuoteFits", "[L]\r\nX=\"abcdef\"\r\n", "L", "X", "abcdef", 7},
        ReadCase{"QuotedValueFillingTheBufferLosesItsLastCharacter", "[L]\r\nX=\"abcdef\"\r\n", "L", "X", "abcde", 6},
        ReadCase{"QuotedValueCutWithoutItsOpeningQuote", "[L]\r\nX=\"abcdef\"\r\n", "L", "X", "abcd", 4},
        ReadCase{"QuotesAroundTheWholeValueCount", "[L]\r\nX='ab'cd'\r\n", "L", "X", "ab'c", 4},
        ReadCase{"QuotedEmptyValueInOneByte", "[L]\r\nX=\"\"\r\n", "L", "X", "", 1},
        ReadCase{"QuotedValueInNoRoom", "[L]\r\nX=\"ab\"\r\n", "L", "X", "", 0},
        ReadCase{"EmptyValue", "[L]\r\nX=\r\nX=2\r\n", "L", "X", ""},
        ReadCase{"BlankValue", "[L]\r\nX=  \t \r\n", "L", "X", ""},
        ReadCase{"LfOnly", "[L]\nX=1\nY=2\n", "L", "Y", "2"}, ReadCase{"CrOnly", "[L]\rX=1\rY=2", "L", "Y", "2"},
        ReadCase{"MixedBreaks", "[A]\r\nX=1\r[L]\nY=2\n\rZ=3", "L", "Z", "3"},
        ReadCase{"NoFinalBreak", "[L]\r\nX=1", "L", "X", "1"},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[L]\r\nX=1\r\n", "L", "X", "1"},
        ReadCase{"ByteOrderMarkOnlyAtStart", "[A]\r\n\xEF\xBB\xBF[L]\r\nX=1\r\n", "L", "X", ""},
        ReadCase{"NulEndsTheLineText", "[L]\r\nX=1\0junk\r\nY=2\r\n"s, "L", "X", "1"},
        ReadCase{"LinesAfterNulStillCount", "[L]\r\nX=1\0junk\r\nY=2\r\n"s, "L", "Y", "2"},
        ReadCase{"NulBeforeEqualsHidesKey", "[L]\r\n\0X=1\r\nX=2\r\n"s, "L", "X", "2"},
        ReadCase{"NulInsideHeaderEndsName", "[b\0c]\r\nX=1\r\n"s, "b", "X", "1"},
        ReadCase{"NulInsideHeaderStillEndsSection", "[M]\r\n[L\0]\r\nX=1\r\n"s, "M", "X", ""},
        ReadCase{"NulInsideHeaderThenBlanks", "[ b \0 c]\r\nX=1\r\n"s, "b", "X", "1"},
        ReadCase{"NulInsideKeyEndsName", "[L]\r\nX\0junk=1\r\n"s, "L", "X", "1"},
        ReadCase{"EmptyFile", "", "L", "X", ""}, ReadCase{"Utf16File", utf16File(u"[L]\r\nX=1\r\n"), "L", "X", "1"},
        ReadCase{"Utf16LfAndBlanks", utf16File(u"[a]\n\t[ L ]\nx = \x1A'5040' \nY=2"), "l", "X", "5040"},
        ReadCase{"Utf16ValueAsUtf8", utf16File(u"[L]\r\nX=\u00e9\u20ac\U0001F600\r\n"), "L", "X",
                 "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        ReadCase{"Utf16CutBetweenCharacters", utf16File(u"[L]\r\nX=\u00e9\u20ac\r\n"), "L", "X", "\xC3\xA9", 4},
        ReadCase{"Utf16LoneSurrogateReplaced",
                 utf16File(u"[L]\r\nX=a\xD800"
                           u"b\r\n"),
                 "L", "X",
                 "a\xEF\xBF\xBD"
                 "b"},
        ReadCase{"Utf16NulEndsValue", utf16File(u"[L]\r\nX=1\0 2\r\n"s), "L", "X", "1"},
        ReadCase{"Utf16OddLastByteIgnored", utf16File(u"[L]\r\nX=12") + "3", "L", "X", "12"},
        // The buffer counts 16-bit units: the quotes go before the value becomes longer UTF-8.
        ReadCase{"Utf16QuotesGoBeforeTheText", utf16File(u"[L]\r\nX=\"\u00e9\u00e9\"\r\n"), "L", "X",
                 "\xC3\xA9\xC3\xA9", 5},
        ReadCase{"Utf16BigEndianFile", utf16BigEndianFile(u"[L]\r\nX=1\r\n"), "L", "X", "1"},
        ReadCase{"Utf16BigEndianValueAsUtf8", utf16BigEndianFile(u"[a]\n[ L ]\nx = '\u00e9\u20ac\U0001F600'\n"), "l",
                 "X", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        ReadCase{"Utf16BigEndianOddLastByteIgnored", utf16BigEndianFile(u"[L]\r\nX=12") + "3", "L", "X", "12"},
        ReadCase{"Utf16BigEndianMarkOnly", "\xFE\xFF", "L", "X", ""},
        ReadCase{"Utf16MarkOnly", "\xFF\xFE", "L", "X", ""},
        ReadCase{"Utf16MarkOnlyAtStart", "[L]\r\n\xFF\xFEX=1\r\n", "L", "\xFF\xFEX", "1"},
        ReadCase{"JunkAroundSettings",
                 "\x01\x02\xFF\xFE=\r\n[\x80]\r\n" + junkBytes(4096, 7) + "\n[LOCATION]\nX=5040\n", "LOCATION", "X",
                 "5040"}),
    wiblet::test_support::byCaseName);

TEST(ProfileReadLimits, ValueIsCutToMaxBytes)
{
    std::string value;
    for (int i = 0; i < 600; ++i) {
        value.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string file = "[L]\r\nX=" + value + "\r\n";
    EXPECT_EQ(settings::profileGet(file, "L", "X", kReadSettingBytes), value.substr(0, 510));
    // An unquoted value exactly as long as the limit comes back whole. A quoted one would lose its
    // last character here, as the next test shows.
    EXPECT_EQ(settings::profileGet(file, "L", "X", 600), value);
    EXPECT_EQ(settings::profileGet(file, "L", "X", 0), "");
}

TEST(ProfileReadLimits, QuotedValueLongerThanTheSettingsBufferComesBackAsThePlatformsReaderHandsItOver)
{
    const auto quoted = [](std::size_t length) { return "[L]\r\nX=\"" + std::string(length, 'q') + "\"\r\n"; };
    // With the limit at 510, texts of 508 and 509 characters fit together with their closing
    // quote. At 510 the text alone fills the limit and loses one character, which gives 509. At
    // 600 the limit falls inside the text, and its first 510 characters stay.
    EXPECT_EQ(settings::profileGet(quoted(508), "L", "X", kReadSettingBytes), std::string(508, 'q'));
    EXPECT_EQ(settings::profileGet(quoted(509), "L", "X", kReadSettingBytes), std::string(509, 'q'));
    EXPECT_EQ(settings::profileGet(quoted(510), "L", "X", kReadSettingBytes), std::string(509, 'q'));
    EXPECT_EQ(settings::profileGet(quoted(600), "L", "X", kReadSettingBytes), std::string(510, 'q'));
}

TEST(ProfileReadLimits, EndlessLineAndJunkGiveEmpty)
{
    // Ten mebibytes in a single line with no header: all of it stands above the first section, so
    // a search for L finds nothing. The junk case relies on its fixed seed for the same answer,
    // and the last one has a value without a line break that must be cut to 510.
    EXPECT_EQ(settings::profileGet(std::string(10 << 20, 'x'), "L", "X", kReadSettingBytes), "");
    EXPECT_EQ(settings::profileGet(junkBytes(10 << 20, 11), "L", "X", kReadSettingBytes), "");
    EXPECT_EQ(settings::profileGet("[L]\r\nX=" + std::string(10 << 20, 'y'), "L", "X", kReadSettingBytes),
              std::string(510, 'y'));
}

// --- Writing -------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    // The texts before and after are whole files, so a case fails on a changed byte anywhere, not
    // only in the line that was set.
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

// A key that exists is rewritten where it stands: its spelling and its line break stay, the blanks
// around it and whatever followed a NUL go. A new key goes behind the last line of its section
// that is not blank, and a new section goes to the end. Among duplicates the first is changed,
// which is also the one that profileGet finds.
TEST_P(ProfileWrite, ChangesOnlyWhatItMust)
{
    const WriteCase& c = GetParam();
    EXPECT_EQ(settings::profileSet(c.before, c.section, c.key, c.value), c.after);
}

// The first line break in a single-byte file sets the style of added lines, and a file without one
// gets CRLF; lines added to a UTF-16 file are CRLF even where the text uses LF. An odd last byte
// of a UTF-16 file is no unit and stays last: a new line Z=3 goes in front of the 7F. An empty
// section name means the part above the first header, and a first key there goes right behind the
// byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileWrite,
    ::testing::Values(
        WriteCase{"ReplaceInPlace", "[L]\r\nX=1\r\nY=2\r\n", "L", "X", "5040", "[L]\r\nX=5040\r\nY=2\r\n"},
        WriteCase{"ReplaceKeepsSpellingDropsBlanks", "[L]\r\n  x = 1 \r\n", "l", "X", "5", "[L]\r\nx=5\r\n"},
        WriteCase{"ReplaceKeepsOwnBreak", "[L]\r\nX=1\nY=2\r\n", "L", "X", "5", "[L]\r\nX=5\nY=2\r\n"},
        WriteCase{"ReplaceLastLineWithoutBreak", "[L]\r\nX=1", "L", "X", "5", "[L]\r\nX=5"},
        WriteCase{"ReplaceDropsNulTail", "[L]\r\nX=1\0tail\r\n"s, "L", "X", "9", "[L]\r\nX=9\r\n"},
        WriteCase{"ReplaceFirstDuplicateKey", "[L]\r\nX=1\r\nX=2\r\n", "L", "X", "3", "[L]\r\nX=3\r\nX=2\r\n"},
        WriteCase{"NewKeyAfterLastFilledLine", "[A]\r\nX=1\r\n\r\n  \r\n[B]\r\nY=2\r\n", "A", "Z", "3",
                  "[A]\r\nX=1\r\nZ=3\r\n\r\n  \r\n[B]\r\nY=2\r\n"},
        WriteCase{"NewKeyInEmptySection", "[A]\r\n[B]\r\n", "A", "Z", "3", "[A]\r\nZ=3\r\n[B]\r\n"},
        WriteCase{"NewKeyAtEndWithoutBreak", "[A]\r\nX=1", "A", "Z", "3", "[A]\r\nX=1\r\nZ=3\r\n"},
        WriteCase{"NewKeyAfterHeaderWithoutBreak", "[A]", "A", "Z", "3", "[A]\r\nZ=3\r\n"},
        WriteCase{"ReplaceLineWithoutEquals", "[A]\r\nX\r\n\r\n", "A", "X", "1", "[A]\r\nX=1\r\n\r\n"},
        WriteCase{"ReplaceLineWithoutEqualsKeepsSpelling", "[A]\r\n \tx \nX=2\n", "A", "X", "1", "[A]\r\nx=1\nX=2\n"},
        WriteCase{"NewKeyAfterLineWithoutEquals", "[A]\r\nXY\r\n\r\n", "A", "X", "1", "[A]\r\nXY\r\nX=1\r\n\r\n"},
        WriteCase{"ReplaceAfterControlBlanks", "[A]\r\n\x1A\v X\f= 1\x1A\r\n", "A", "X", "2", "[A]\r\nX=2\r\n"},
        WriteCase{"HeaderAfterCtrlZ", "[B]\r\n\x1A[A]\r\nX=1\r\n", "A", "X", "2", "[B]\r\n\x1A[A]\r\nX=2\r\n"},
        WriteCase{"SectionNameRunsToLastBracket", "[d]]\r\nX=1\r\n", "d]", "X", "2", "[d]]\r\nX=2\r\n"},
        WriteCase{"NulInsideHeaderEndsName", "[b\0c]\r\nX=1\r\n"s, "b", "X", "2", "[b\0c]\r\nX=2\r\n"s},
        WriteCase{"NewKeyGoesToFirstDuplicateSection", "[A]\r\nX=1\r\n[a]\r\nY=2\r\n", "A", "Y", "3",
                  "[A]\r\nX=1\r\nY=3\r\n[a]\r\nY=2\r\n"},
        WriteCase{"KeyAboveFirstHeaderNotReplaced", "X=1\r\n[A]\r\n", "A", "X", "2", "X=1\r\n[A]\r\nX=2\r\n"},
        WriteCase{"EmptySectionNameReplacesAboveFirstHeader", "X=1\r\n[A]\r\nX=3\r\n", "", "X", "2",
                  "X=2\r\n[A]\r\nX=3\r\n"},
        WriteCase{"EmptySectionNameNewKeyAboveFirstHeader", "X=1\r\n\r\n[A]\r\n", "", "Y", "2",
                  "X=1\r\nY=2\r\n\r\n[A]\r\n"},
        WriteCase{"EmptySectionNameNewKeyFirst", "\xEF\xBB\xBF[A]\r\n[]\r\nY=1\r\n", "", "Y", "2",
                  "\xEF\xBB\xBFY=2\r\n[A]\r\n[]\r\nY=1\r\n"},
        WriteCase{"EmptySectionNameInEmptyFile", "", " ", "Y", "2", "Y=2\r\n"},
        WriteCase{"NewSectionAtEnd", "[A]\r\nX=1\r\n", "B", "Y", "2", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n"},
        WriteCase{"NewSectionAfterMissingBreak", "[A]\r\nX=1", "B", "Y", "2", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n"},
        WriteCase{"NewSectionKeepsTrailingBlankLines", "[A]\r\n\r\n", "B", "Y", "2", "[A]\r\n\r\n[B]\r\nY=2\r\n"},
        WriteCase{"LfFileKeepsLf", "[A]\nX=1\n", "B", "Y", "2", "[A]\nX=1\n[B]\nY=2\n"},
        WriteCase{"LfFileNewKey", "[A]\nX=1\n\n", "A", "Y", "2", "[A]\nX=1\nY=2\n\n"},
        WriteCase{"CrFileKeepsCr", "[A]\rX=1", "A", "Z", "3", "[A]\rX=1\rZ=3\r"},
        WriteCase{"FirstBreakSetsTheStyle", "[A]\nX=1\r\n", "B", "Y", "2", "[A]\nX=1\r\n[B]\nY=2\n"},
        WriteCase{"NewFileIsCrlf", "", "LOCATION", "X", "5040", "[LOCATION]\r\nX=5040\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\nX=1\r\n", "A", "X", "2", "\xEF\xBB\xBF[A]\r\nX=2\r\n"},
        WriteCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", "S", "K", "V", "\xEF\xBB\xBF[S]\r\nK=V\r\n"},
        WriteCase{"SectionNameKeepsFileSpelling", "[location]\r\n", "LOCATION", "X", "1", "[location]\r\nX=1\r\n"},
        WriteCase{"NamesWrittenAsGiven", "", "Option", "NYOU", "0", "[Option]\r\nNYOU=0\r\n"},
        WriteCase{"JunkAndNulsKept", "junk\0\x01\r\n[A]\r\nY=1\0z\r\nQ\r\n"s, "A", "X", "2",
                  "junk\0\x01\r\n[A]\r\nY=1\0z\r\nQ\r\nX=2\r\n"s},
        WriteCase{"SameValueSameBytes", "[A]\r\nX=1\r\n", "A", "X", "1", "[A]\r\nX=1\r\n"},
        WriteCase{"Utf16ReplaceInPlace", utf16File(u"[L]\r\nX=1\r\nY=2\r\n"), "L", "X", "5040",
                  utf16File(u"[L]\r\nX=5040\r\nY=2\r\n")},
        WriteCase{"Utf16NewKeyInSection", utf16File(u"[A]\nX=1"), "A", "Z", "3", utf16File(u"[A]\nX=1\r\nZ=3\r\n")},
        WriteCase{"Utf16NewSectionIsCrlf", utf16File(u"[A]\nX=1\n"), "B", "Y", "2",
                  utf16File(u"[A]\nX=1\n[B]\r\nY=2\r\n")},
        WriteCase{"Utf16MarkOnly", "\xFF\xFE", "S", "K", "V", utf16File(u"[S]\r\nK=V\r\n")},
        WriteCase{"Utf16OtherUnitsKept", utf16File(u"\xD800\u00e9\0\r\n[A]\r\nX=\U0001F600\r\n"s), "A", "X", "1",
                  utf16File(u"\xD800\u00e9\0\r\n[A]\r\nX=1\r\n"s)},
        WriteCase{"Utf16ValueFromUtf8", utf16File(u"[A]\r\n"), "A", "X", "\xC3\xA9\xF0\x9F\x98\x80",
                  utf16File(u"[A]\r\nX=\u00e9\U0001F600\r\n")},
        WriteCase{"Utf16OddLastByteStaysLast", utf16File(u"[A]\r\n") + "\x7F", "A", "Z", "3",
                  utf16File(u"[A]\r\nZ=3\r\n") + "\x7F"},
        WriteCase{"Utf16BigEndianReplaceInPlace", utf16BigEndianFile(u"[L]\r\nX=1\r\nY=2\r\n"), "L", "X", "5040",
                  utf16BigEndianFile(u"[L]\r\nX=5040\r\nY=2\r\n")},
        WriteCase{"Utf16BigEndianNewSectionIsCrlf", utf16BigEndianFile(u"[A]\nX=1\n"), "B", "Y", "\xC3\xA9",
                  utf16BigEndianFile(u"[A]\nX=1\n[B]\r\nY=\u00e9\r\n")},
        WriteCase{"Utf16BigEndianMarkOnly", "\xFE\xFF", "S", "K", "V", utf16BigEndianFile(u"[S]\r\nK=V\r\n")},
        WriteCase{"Utf16BigEndianOddLastByteStaysLast", utf16BigEndianFile(u"[A]\r\n") + "\x7F", "A", "Z", "3",
                  utf16BigEndianFile(u"[A]\r\nZ=3\r\n") + "\x7F"}),
    wiblet::test_support::byCaseName);

TEST(ProfileRoundTrip, WhatIsWrittenReadsBack)
{
    struct Setting {
        std::string section;
        std::string key;
        std::string value;
    };
    // The order matters: NYOU, FIX, X and Y are each set twice, with other settings written in
    // between, so a later write has to find the earlier line and leave the rest alone.
    const std::vector<Setting> writes = {
        {"Option", "NYOU", "1"},     {"WATCH", "FIX", "TRUE"},  {"LOCATION", "X", "5040"},
        {"LOCATION", "Y", "-15"},    {"LOCATION", "X", "12,5"}, {"WATCH", "FIX", "FALSE"},
        {"Other", "Odd", "a=b [c]"}, {"Option", "NYOU", "2"},   {"LOCATION", "Y", ""},
    };
    for (const std::string& start : {""s, "\xEF\xBB\xBF"s, "junk\nmore junk"s, "[WATCH]\n\n\n[LOCATION]\rX=1"s,
                                     "\xFF\xFE"s, utf16File(u"junk\r\n[WATCH]\n\n[LOCATION]\rX=1"), "\xFE\xFF"s,
                                     utf16BigEndianFile(u"junk\r\n[WATCH]\n\n[LOCATION]\rX=1")}) {
        std::string file = start;
        for (const Setting& s : writes) {
            file = settings::profileSet(file, s.section, s.key, s.value);
            EXPECT_EQ(settings::profileGet(file, s.section, s.key, kReadSettingBytes), s.value) << s.key;
        }
        // Other settings were written after each of these; reading them again at the end shows
        // that the later writes did not disturb them.
        EXPECT_EQ(settings::profileGet(file, "Option", "NYOU", kReadSettingBytes), "2");
        EXPECT_EQ(settings::profileGet(file, "WATCH", "FIX", kReadSettingBytes), "FALSE");
        EXPECT_EQ(settings::profileGet(file, "LOCATION", "X", kReadSettingBytes), "12,5");
        EXPECT_EQ(settings::profileGet(file, "Other", "Odd", kReadSettingBytes), "a=b [c]");
        if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
            // Still UTF-16 of the file's byte order throughout: the ASCII settings' high bytes are all
            // zero.
            ASSERT_EQ(file.size() % 2, 0U);
            // The mark takes bytes 0 and 1. In little-endian order the high byte of the first unit
            // is at 3, in big-endian order at 2, and from there at each second byte. A setting
            // written in single bytes would put a letter in such a place.
            for (std::size_t i = start.starts_with("\xFF\xFE") ? 3 : 2; i < file.size(); i += 2) {
                EXPECT_EQ(file[i], '\0') << "single-byte text at " << i;
            }
        }
    }
}

// --- Files ---------------------------------------------------------------------------------

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // Binary mode keeps CR and LF as given on platforms that would translate them. The stream
    // writes through links and into an existing file rather than replacing it, and is flushed and
    // closed when it goes out of scope.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
// The permission cases save as an unprivileged user, since root writes whatever the permission
// bits say: as nobody when the tests run as root, else as the user who runs them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Someone else, who plants links and owns files in the cases that need one; only root can make
// such files, so those cases run only as root.
constexpr uid_t kOtherUser = 4242;

// The effective user is asked anew at each call, so inside the child of asSavingUser, which has
// become nobody, the answer is false.
bool testsRunAsRoot()
{
    return ::geteuid() == 0;
}

gid_t savingGroup()
{
    return testsRunAsRoot() ? kNogroup : ::getegid();
}

// Gives the name itself, not what a link leads to, to owner and group.
void giveTo(const fs::path& path, uid_t owner, gid_t group)
{
    // A failed ASSERT returns from giveTo only; the caller goes on, with the test already marked
    // as failed.
    ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
}

// Runs body as the saving user: in a child process that has become nobody when the tests run as
// root, else right here. The child prints its own failures; they fail the test here as well.
void asSavingUser(const std::function<void()>& body)
{
    // When forked, body works on a copy of the memory: what it assigns to captured variables is
    // lost, and only its files, its output and the exit code reach the parent. A body must
    // therefore do its own checks.
    if (!testsRunAsRoot()) {
        body();
        return;
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The exit codes tell the parent what happened: 0 for success, 1 for failed expectations,
        // 2 for an exception, and 3 when the change of user did not work and body never ran.
        int code = 3;
        // The groups go first, because after the change of user the process no longer has the
        // right to change them. The extra groups of root are dropped too, since one of them could
        // permit a write that the saving user would be denied. Real, effective and saved ids all
        // change, so root's rights cannot come back.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0) {
            try {
                body();
                // The child took over the test's result at the fork, so a failure from before it
                // also gives 1.
                code = ::testing::Test::HasFailure() ? 1 : 0;
            } catch (...) {
                code = 2;
            }
        }
        // _exit writes out no buffers, so the failure messages have to be flushed here. It also
        // runs no destructors and no TearDown, which leaves the folder to the parent.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so both conditions are needed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as user nobody failed (status " << status << "); see its failures above";
}
#endif

// Each test gets an empty folder of its own and the path of a settings file in it that does not
// exist yet. Tests that change owners lay out their files first, then call settleOwners, take the
// snapshot, lock the folder where the case asks for it, and save inside asSavingUser.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock value and a random number together keep test processes that run at the same
        // time out of one another's folders.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() /
               ("wiblet-profile-" + std::to_string(stamp) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // Whatever the umask: who may write a folder decides which links are followed.
        fs::permissions(dir_,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        fs::perm_options::replace);
        ini_ = dir_ / "Wiblet.ini";
    }

    void TearDown() override
    {
        // The error_code overloads report a failure here instead of throwing. The owner's rights
        // are put back first, because a test that stopped early may have left the folder locked,
        // and names cannot be removed from a folder that may not be written.
        std::error_code error;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(dir_, error);
    }

    // A file that cannot be read gives a text that no test expects, so it is not mistaken for an
    // empty one.
    static std::string bytesOf(const fs::path& file) { return forms::readWholeFile(file).value_or("<unreadable>"); }

    // Everything under the folder: each name with its kind and its bytes or link target.
    std::map<std::string, std::string> snapshot() const
    {
        // A map keyed by name, as folders are listed in no fixed order. Owners and permission bits
        // are not recorded, so comparing two snapshots says nothing about them.
        std::map<std::string, std::string> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
            const std::string name = entry.path().lexically_relative(dir_).generic_string();
            // Links have to be asked about first: is_directory and is_regular_file follow a link
            // and would describe its target, and a link replaced by a plain file with the same
            // bytes would then go unnoticed.
            if (entry.is_symlink()) {
                entries[name] = "link to " + fs::read_symlink(entry.path()).generic_string();
            } else if (entry.is_directory()) {
                entries[name] = "folder";
            } else if (entry.is_regular_file()) {
                entries[name] = "file " + bytesOf(entry.path());
            } else {
                entries[name] = "other";
            }
        }
        return entries;
    }

    // Takes the right to add names away from the folder.
    static void lockFolder(const fs::path& folder)
    {
        // Existing files can still be opened and changed; creating, renaming and removing names is
        // what fails. Root is not held back by these bits, which is why the save itself runs in
        // asSavingUser.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }

    void unlockFolder() { fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add); }

    // The folder's names, sorted.
    std::vector<std::string> namesInDir() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

#ifndef _WIN32
    // Gives everything under the folder, the folder included, to the saving user, then lets
    // giveAway hand parts of it to root or someone else; skips the test when that needs root and
    // the tests do not run as root.
    void settleOwners(void (*giveAway)(const fs::path& dir))
    {
        // Without root, the files already belong to the user who runs the tests, so there is
        // nothing to hand over. GTEST_SKIP leaves only this function; the caller has to ask
        // IsSkipped and return by itself.
        if (!testsRunAsRoot()) {
            if (giveAway != nullptr) {
                GTEST_SKIP() << "only root can make files of other users";
            }
            return;
        }
        giveTo(dir_, kNobody, kNogroup);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
            giveTo(entry.path(), kNobody, kNogroup);
        }
        // This comes last, since the loop above would give the files back to nobody.
        if (giveAway != nullptr) {
            giveAway(dir_);
        }
    }
#endif

    fs::path dir_;
    fs::path ini_;
};

TEST_F(ProfileFile, MissingFileReadsEmpty)
{
    EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), "");
    EXPECT_FALSE(forms::readWholeFile(ini_).has_value());
}

TEST_F(ProfileFile, FirstWriteCreatesTheFile)
{
    ASSERT_TRUE(settings::writeProfileString(ini_, "LOCATION", "X", "5040"));
    EXPECT_EQ(bytesOf(ini_), "[LOCATION]\r\nX=5040\r\n");
    EXPECT_EQ(settings::readProfileString(ini_, "location", "x", kReadSettingBytes), "5040");
}

TEST_F(ProfileFile, ReplacingLeavesNoTemporaryBehind)
{
    for (int i = 0; i < 20; ++i) {
        // Even rounds write Y and odd ones X, so Y is made first and stands first; the last values
        // are 18 and 19.
        ASSERT_TRUE(settings::writeProfileString(ini_, "LOCATION", i % 2 ? "X" : "Y", std::to_string(i)));
    }
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"Wiblet.ini"});
    EXPECT_EQ(bytesOf(ini_), "[LOCATION]\r\nY=18\r\nX=19\r\n");
}

TEST_F(ProfileFile, ReplaceKeepsEveryByte)
{
    const std::string bytes = "a\0b\r\n\xFF"s + junkBytes(100000, 5);
    ASSERT_TRUE(forms::replaceFileAtomically(ini_, bytes));
    EXPECT_EQ(bytesOf(ini_), bytes);
    // Empty content must leave a file of no bytes, not remove it: bytesOf would give its text for
    // an unreadable file then.
    ASSERT_TRUE(forms::replaceFileAtomically(ini_, ""));
    EXPECT_EQ(bytesOf(ini_), "");
}

TEST_F(ProfileFile, SameValueTwiceDoesNotRewrite)
{
    ASSERT_TRUE(settings::writeProfileString(ini_, "WATCH", "FIX", "TRUE"));
    const std::string first = bytesOf(ini_);
    // The time is moved back a day, so that a rewrite shows even if it comes within the same tick
    // of the file system's clock.
    const fs::file_time_type old = fs::last_write_time(ini_) - std::chrono::hours(24);
    fs::last_write_time(ini_, old);

    ASSERT_TRUE(settings::writeProfileString(ini_, "WATCH", "FIX", "TRUE"));
    EXPECT_EQ(bytesOf(ini_), first);
    EXPECT_EQ(fs::last_write_time(ini_), old);
}

TEST_F(ProfileFile, FolderThatIsAFileFailsCleanly)
{
    // The paths below ask for a file inside something that is a plain file, so no temporary can be
    // made there. Both writers must report that by returning false.
    const fs::path blocker = dir_ / "not-a-folder";
    writeBytes(blocker, "keep me");
    EXPECT_FALSE(settings::writeProfileString(blocker / "Wiblet.ini", "LOCATION", "X", "1"));
    EXPECT_FALSE(forms::replaceFileAtomically(blocker / "Wiblet.ini", "x"));
    EXPECT_EQ(bytesOf(blocker), "keep me");
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"not-a-folder"});
}

TEST_F(ProfileFile, TargetThatIsAFolderFailsCleanly)
{
    fs::create_directory(ini_);
    writeBytes(ini_ / "inside", "x");
    EXPECT_FALSE(settings::writeProfileString(ini_, "LOCATION", "X", "1"));
    EXPECT_FALSE(forms::replaceFileAtomically(ini_, "[LOCATION]\r\nX=1\r\n"));
    EXPECT_TRUE(fs::is_directory(ini_));
    EXPECT_EQ(bytesOf(ini_ / "inside"), "x");
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"Wiblet.ini"});
    EXPECT_FALSE(forms::readWholeFile(ini_).has_value());
}

TEST_F(ProfileFile, UnsafeTextsAreRefused)
{
    const std::string before = "[A]\r\nX=1\r\n";
    writeBytes(ini_, before);
    struct Refused {
        std::string section;
        std::string key;
        std::string value;
    };
    // Written as they are, several of these texts would change the structure of the file: the
    // value "1\r\n[B]" would open a section B, the key "X=Y" would read back as key X with a value
    // that begins with Y=, and " [B]" would turn the line into a header. A NUL would cut the text
    // of its line.
    for (const Refused& r : std::vector<Refused>{{"A\r", "X", "1"},
                                                 {"A", "X\n", "1"},
                                                 {"A", "X", "1\r\n[B]"},
                                                 {"A", "X", "1\0"s},
                                                 {"A\0"s, "X", "1"},
                                                 {"A]", "X", "1"},
                                                 {"A", "X=Y", "1"},
                                                 {"A", " [B]", "1"}}) {
        EXPECT_FALSE(settings::writeProfileString(ini_, r.section, r.key, r.value)) << r.section << "/" << r.key;
        // The refusal must not leave a new file behind, hence the second path, which is checked at
        // the end.
        EXPECT_FALSE(settings::writeProfileString(dir_ / "absent.ini", r.section, r.key, r.value));
    }
    EXPECT_EQ(bytesOf(ini_), before);
    EXPECT_FALSE(fs::exists(dir_ / "absent.ini"));
}

TEST_F(ProfileFile, HugeJunkFileReadsWithoutHarm)
{
    // The CRLF ends the junk's last line, so the header starts a line of its own. In the second
    // text 8 mebibytes of opening brackets never close, so there is no section at all.
    writeBytes(ini_, junkBytes(8 << 20, 99) + "\r\n[LOCATION]\r\nX=5040\r\n");
    EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), "5040");
    writeBytes(ini_, std::string(8 << 20, '['));
    EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), "");
}

TEST_F(ProfileFile, OversizedFileIsNeitherReadNorReplaced)
{
    // A sparse file far beyond any settings file: read as empty at once, and left as it is.
    writeBytes(ini_, "[LOCATION]\r\nX=5040\r\n");
    // One byte over the limit, with the added bytes reading as zeros.
    fs::resize_file(ini_, forms::kMaxFileBytes + 1);
    EXPECT_FALSE(forms::readWholeFile(ini_).has_value());
    EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), "");
    // If the save took the refused read for an empty file, it would replace everything with the
    // one new setting.
    EXPECT_FALSE(settings::writeProfileString(ini_, "LOCATION", "X", "1"));
    EXPECT_EQ(fs::file_size(ini_), forms::kMaxFileBytes + 1);
}

#ifndef _WIN32
TEST_F(ProfileFile, ReadOnlyFileIsLeftAlone)
{
    // As Windows leaves a read-only settings file alone, whoever runs the program.
    writeBytes(ini_, "[A]\r\nX=1\r\n");
    // The folder still lets its owner put a new file in place, so a replacement would succeed; the
    // save has to look at the file's own bits to refuse.
    fs::permissions(ini_, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    EXPECT_FALSE(settings::writeProfileString(ini_, "A", "X", "2"));
    EXPECT_EQ(bytesOf(ini_), "[A]\r\nX=1\r\n");
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"Wiblet.ini"});
}

TEST_F(ProfileFile, ReplaceKeepsPermissionBits)
{
    writeBytes(ini_, "[A]\r\nX=1\r\n");
    // This is mode 0640. A replacement is a new file, which would otherwise keep the mode it was
    // created with, so the save has to carry the old bits over.
    fs::permissions(ini_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "2"));
    EXPECT_EQ(fs::status(ini_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(bytesOf(ini_), "[A]\r\nX=2\r\n");
}

TEST_F(ProfileFile, PipeInPlaceOfTheFileDoesNotHang)
{
    // Nobody has the other end open, so an ordinary blocking open for reading would wait without
    // end.
    ASSERT_EQ(::mkfifo(ini_.c_str(), 0600), 0);
    EXPECT_FALSE(forms::readWholeFile(ini_).has_value());
    EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), "");
    EXPECT_FALSE(settings::writeProfileString(ini_, "LOCATION", "X", "1"));
    EXPECT_EQ(fs::status(ini_).type(), fs::file_type::fifo);
}

// --- Links, owners and locked folders (POSIX) -----------------------------------------------

// The user's own settings in a folder of the user's own, elsewhere: what a planted link aims at.
fs::path ownFileElsewhere(const fs::path& dir, const std::string& bytes)
{
    fs::create_directory(dir / "home");
    writeBytes(dir / "home" / "own.ini", bytes);
    return dir / "home" / "own.ini";
}

// A folder that others may write, with the mode given.
fs::path sharedFolder(const fs::path& dir, fs::perms mode = fs::perms::all)
{
    fs::create_directory(dir / "shared");
    // The mode is set afterwards, as the umask takes bits away from a folder at its creation.
    fs::permissions(dir / "shared", mode, fs::perm_options::replace);
    return dir / "shared";
}

using GiveAway = void (*)(const fs::path& dir);

// One way the user may keep the settings file. The functions are plain pointers, so their lambdas
// can capture nothing and are handed the paths. The test calls layOut first, then settleOwners
// with giveAway, and locks the folder last, when everything is in place.
struct InPlaceCase {
    const char* name;
    // Lays out the settings file at ini with bytes; returns the file that really holds them.
    fs::path (*layOut)(const fs::path& dir, const fs::path& ini, const std::string& bytes);
    bool lockFolder;              // the folder then takes no new file
    bool inPlace;                 // the file keeps its identity (else it is replaced atomically)
    GiveAway giveAway = nullptr;  // run as root after the rest was given to the saving user
};

void PrintTo(const InPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileSave : public ProfileFile, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(ProfileSave, SavesWhereTheUserKeepsTheFile)
{
    const InPlaceCase& c = GetParam();
    const std::string first = "[LOCATION]\r\nX=5040\r\nY=1234567\r\n[WATCH]\r\nFIX=TRUE\r\n";
    // The holder is where the bytes are, which behind a link is not ini_; contents and identity
    // are checked there, while the saves go through ini_.
    const fs::path holder = c.layOut(dir_, ini_, first);
    settleOwners(c.giveAway);
    if (IsSkipped()) {
        return;
    }
    // Taken before the lock, and later changed into what the folder should look like after the
    // saves, so it is not const.
    std::map<std::string, std::string> before = snapshot();
    struct stat old {};
    ASSERT_EQ(::stat(holder.c_str(), &old), 0);
    if (c.lockFolder) {
        lockFolder(dir_);
    }

    // Shorter, then longer than before: the old tail must go, and the longer text must fit.
    const std::vector<std::pair<std::string, std::string>> writes = {{"Y", "1"},
                                                                     {"X", "123456789012345678901234567890"}};
    std::vector<std::string> expected;
    for (const auto& [key, value] : writes) {
        // The second text builds on the first, by way of profileSet, which has its own cases
        // above. Both are worked out before the fork, so the child and the parent compare with the
        // same bytes.
        expected.push_back(settings::profileSet(expected.empty() ? first : expected.back(), "LOCATION", key, value));
    }
    asSavingUser([&] {
        struct stat last = old;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const auto& [key, value] = writes[i];
            ASSERT_TRUE(settings::writeProfileString(ini_, "LOCATION", key, value)) << key;
            EXPECT_EQ(bytesOf(holder), expected[i]);
            struct stat now {};
            ASSERT_EQ(::stat(holder.c_str(), &now), 0);
            // A replaced file has a new inode, a file written in place keeps its own. The
            // comparison is with the state after the previous save: the inode number freed by the
            // first replacement may be used again by the second, which would then look like the
            // file from the start.
            EXPECT_EQ(now.st_ino == last.st_ino, c.inPlace) << "the same file after writing " << key;
            // For the hard link this stays at 2; a save that replaced one name would leave the
            // other with the old text and a count of 1.
            EXPECT_EQ(now.st_nlink, last.st_nlink);
            EXPECT_EQ(now.st_mode, last.st_mode);
            EXPECT_EQ(now.st_uid, last.st_uid);
            EXPECT_EQ(now.st_gid, last.st_gid);
            last = now;
        }
        EXPECT_EQ(settings::readProfileString(ini_, "LOCATION", "X", kReadSettingBytes), writes[1].second);
    });
    unlockFolder();
    // The new text is expected under each name of the holder, found by identity, so both names of
    // a hard link are covered. Entries recorded as links are passed over, though equivalent would
    // follow them to the same file.
    for (auto& [name, entry] : before) {
        if (entry.starts_with("file ") && fs::equivalent(dir_ / name, holder)) {
            entry = "file " + expected.back();
        }
    }
    EXPECT_EQ(snapshot(), before);  // links stay links, and no temporary is left behind
}

// The two flags of a case are lockFolder and inPlace. Only the plain file is replaced: a new file
// in place of a symbolic link would cut the name from its target, and a hard link would part from
// its other name. Cases with a second function at the end need root and are skipped otherwise.
INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileSave,
    ::testing::Values(InPlaceCase{"PlainFileReplacedAtomically",
                                  [](const fs::path&, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(ini, bytes);
                                      return ini;
                                  },
                                  false, false},
                      InPlaceCase{"SymbolicLinkToAnotherFolder",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      fs::create_directory(dir / "store");
                                      writeBytes(dir / "store" / "real.ini", bytes);
                                      fs::create_symlink("store/real.ini", ini);
                                      return dir / "store" / "real.ini";
                                  },
                                  false, true},
                      InPlaceCase{"SymbolicLinkToSymbolicLink",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(dir / "real.ini", bytes);
                                      // A chain of two links, the first with a relative target and
                                      // the second with an absolute one, so both kinds of step
                                      // have to be resolved.
                                      fs::create_symlink(dir / "real.ini", dir / "middle.ini");
                                      fs::create_symlink("middle.ini", ini);
                                      return dir / "real.ini";
                                  },
                                  false, true},
                      InPlaceCase{"HardLink",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(dir / "other.ini", bytes);
                                      fs::create_hard_link(dir / "other.ini", ini);
                                      // The name that is not saved through is returned, so the
                                      // checks see whether the text arrives under it.
                                      return dir / "other.ini";
                                  },
                                  false, true},
                      InPlaceCase{"FolderTakesNoNewFile",
                                  [](const fs::path&, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(ini, bytes);
                                      return ini;
                                  },
                                  true, true},
                      InPlaceCase{"SymbolicLinkInFolderThatTakesNoNewFile",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      fs::create_directory(dir / "store");
                                      writeBytes(dir / "store" / "real.ini", bytes);
                                      fs::create_symlink("store/real.ini", ini);
                                      return dir / "store" / "real.ini";
                                  },
                                  true, true},
                      // Only the folders of the links count, not the folder of the file they lead to.
                      InPlaceCase{"SymbolicLinkToAFolderOthersMayWrite",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(sharedFolder(dir) / "real.ini", bytes);
                                      fs::create_symlink("shared/real.ini", ini);
                                      return dir / "shared" / "real.ini";
                                  },
                                  false, true},
                      // What an administrator set up: root's link in root's folder.
                      InPlaceCase{"SymbolicLinkOfRootInAFolderOfRoot",
                                  [](const fs::path& dir, const fs::path& ini, const std::string& bytes) {
                                      const fs::path own = ownFileElsewhere(dir, bytes);
                                      fs::create_symlink("home/own.ini", ini);
                                      return own;
                                  },
                                  false, true,
                                  [](const fs::path& dir) {
                                      // The folder and the link become root's, while home and
                                      // own.ini stay with the saving user, who can write the file
                                      // but not the folder of the link.
                                      giveTo(dir, 0, 0);
                                      giveTo(dir / "Wiblet.ini", 0, 0);
                                  }},
                      // The user's own file of a group the user is no member of: a replacement could not
                      // keep the group, and would take the user's own.
                      InPlaceCase{"FileOfTheUsersInAGroupOfAnother",
                                  [](const fs::path&, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(ini, bytes);
                                      return ini;
                                  },
                                  false, true, [](const fs::path& dir) { giveTo(dir / "Wiblet.ini", kNobody, 0); }},
                      // A replacement would be the user's file: the owner's file is written instead.
                      InPlaceCase{"FileOfAnotherOwnerThatItsGroupMayWrite",
                                  [](const fs::path&, const fs::path& ini, const std::string& bytes) {
                                      writeBytes(ini, bytes);
                                      // The owner will be root, so this bit, with the group from
                                      // savingGroup, is what gives the saving user the right to
                                      // write.
                                      fs::permissions(ini, fs::perms::group_write, fs::perm_options::add);
                                      return ini;
                                  },
                                  false, true,
                                  [](const fs::path& dir) { giveTo(dir / "Wiblet.ini", 0, savingGroup()); }}),
    wiblet::test_support::byCaseName);

// A state of the folder in which a save must fail and change nothing. The fields are used as in
// InPlaceCase, but layOut returns no holder, since no file may take the text.
struct LeftAloneCase {
    const char* name;
    void (*layOut)(const fs::path& dir, const fs::path& ini);
    bool lockFolder;              // the folder then takes no new file
    GiveAway giveAway = nullptr;  // run as root after the rest was given to the saving user
};

void PrintTo(const LeftAloneCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileLeftAlone : public ProfileFile, public ::testing::WithParamInterface<LeftAloneCase> {};

TEST_P(ProfileLeftAlone, WritesNothing)
{
    const LeftAloneCase& c = GetParam();
    c.layOut(dir_, ini_);
    settleOwners(c.giveAway);
    if (IsSkipped()) {
        return;
    }
    const std::map<std::string, std::string> before = snapshot();
    if (c.lockFolder) {
        lockFolder(dir_);
    }
    asSavingUser([&] {
        // Both functions are tried, as the rule must hold for a replacement that is asked for
        // directly too.
        EXPECT_FALSE(settings::writeProfileString(ini_, "LOCATION", "X", "1"));
        EXPECT_FALSE(forms::replaceFileAtomically(ini_, "[LOCATION]\r\nX=1\r\n"));
    });
    unlockFolder();
    EXPECT_EQ(snapshot(), before);
}

const std::string kStoredSettings = "[LOCATION]\r\nX=5040\r\n";

// In the cases of planted links, the owner of a link and the write bits of its folder decide, and
// this at each link on the path, not just the first. In the last case ini_ and its folder are the
// user's own, but the path goes on through a link that stands in the shared folder.
INSTANTIATE_TEST_SUITE_P(
    Profile, ProfileLeftAlone,
    ::testing::Values(
        // A dangling link names no file to write, and making its target could put a file anywhere.
        LeftAloneCase{"DanglingSymbolicLink",
                      [](const fs::path&, const fs::path& ini) { fs::create_symlink("missing/Wiblet.ini", ini); },
                      false},
        LeftAloneCase{"DanglingSymbolicLinkInExistingFolder",
                      [](const fs::path&, const fs::path& ini) { fs::create_symlink("missing.ini", ini); }, false},
        LeftAloneCase{"SymbolicLinkToReadOnlyFile",
                      [](const fs::path& dir, const fs::path& ini) {
                          writeBytes(dir / "real.ini", kStoredSettings);
                          // The link and its folder would allow the save; the bits of the file at
                          // the end of the link decide.
                          fs::permissions(dir / "real.ini", fs::perms::owner_read, fs::perm_options::replace);
                          fs::create_symlink("real.ini", ini);
                      },
                      false},
        LeftAloneCase{"SymbolicLinkToFolder",
                      [](const fs::path& dir, const fs::path& ini) {
                          fs::create_directory(dir / "sub");
                          fs::create_symlink("sub", ini);
                      },
                      false},
        LeftAloneCase{"SymbolicLinkToPipe",
                      [](const fs::path& dir, const fs::path& ini) {
                          ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
                          fs::create_symlink("pipe", ini);
                      },
                      false},
        LeftAloneCase{"HardLinkedReadOnlyFile",
                      [](const fs::path& dir, const fs::path& ini) {
                          writeBytes(ini, kStoredSettings);
                          fs::create_hard_link(ini, dir / "other.ini");
                          // The permission bits belong to the file, not to a name, so other.ini is
                          // read-only as well.
                          fs::permissions(ini, fs::perms::owner_read, fs::perm_options::replace);
                      },
                      false},
        LeftAloneCase{"ReadOnlyFileInFolderThatTakesNoNewFile",
                      [](const fs::path&, const fs::path& ini) {
                          writeBytes(ini, kStoredSettings);
                          fs::permissions(ini, fs::perms::owner_read, fs::perm_options::replace);
                      },
                      true},
        LeftAloneCase{"NoFileInFolderThatTakesNoNewFile", [](const fs::path&, const fs::path&) {}, true},
        // The folder lets the user replace the file, but the file is not the user's to write.
        LeftAloneCase{"FileOfRootThatOnlyRootMayWrite",
                      [](const fs::path&, const fs::path& ini) { writeBytes(ini, kStoredSettings); }, false,
                      [](const fs::path& dir) { giveTo(dir / "Wiblet.ini", 0, 0); }},
        LeftAloneCase{"SymbolicLinkToFileOfRoot",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          fs::create_symlink("home/own.ini", ini);
                      },
                      false, [](const fs::path& dir) { giveTo(dir / "home" / "own.ini", 0, 0); }},
        // Links that someone else could have planted to make a save write one of the user's files.
        LeftAloneCase{"SymbolicLinkOfAnotherUser",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          fs::create_symlink("home/own.ini", ini);
                      },
                      false, [](const fs::path& dir) { giveTo(dir / "Wiblet.ini", kOtherUser, kOtherUser); }},
        LeftAloneCase{"SymbolicLinkOfAnotherUserInAStickyFolder",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          fs::create_symlink("home/own.ini", ini);
                          // The sticky bit keeps others from removing or renaming the user's
                          // files, but not from adding a name of their own such as this link.
                          fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
                      },
                      false, [](const fs::path& dir) { giveTo(dir / "Wiblet.ini", kOtherUser, kOtherUser); }},
        LeftAloneCase{"OwnSymbolicLinkInAFolderOthersMayWrite",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          fs::create_symlink("home/own.ini", ini);
                          // The link belongs to the user, but without the sticky bit others may
                          // rename what is in the folder, so they could have moved a link of the
                          // user's to this name.
                          fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
                      },
                      false},
        LeftAloneCase{"OwnSymbolicLinkInAFolderItsGroupMayWrite",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          fs::create_symlink("home/own.ini", ini);
                          fs::permissions(dir, fs::perms::group_write, fs::perm_options::add);
                      },
                      false},
        LeftAloneCase{"PlantedSymbolicLinkFurtherDownTheChain",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          // sharedFolder makes the folder and returns its path in the same
                          // statement. The first link, ini_, passes the rule; middle.ini in the
                          // shared folder is the one that must stop the save.
                          fs::create_symlink("../home/own.ini", sharedFolder(dir) / "middle.ini");
                          fs::create_symlink("shared/middle.ini", ini);
                      },
                      false},
        LeftAloneCase{"PlantedFolderLinkInTheTarget",
                      [](const fs::path& dir, const fs::path& ini) {
                          ownFileElsewhere(dir, kStoredSettings);
                          // The link is a folder in the middle of the target path, so a check of
                          // the last name only would miss it: own.ini at the end is itself no
                          // link.
                          fs::create_symlink("../home", sharedFolder(dir) / "sub");
                          fs::create_symlink("shared/sub/own.ini", ini);
                      },
                      false}),
    wiblet::test_support::byCaseName);

// --- Interrupted saves (POSIX) --------------------------------------------------------------

using forms::detail::SaveStep;
using forms::detail::UnnamedTemporaries;

// Sets how saves make their temporaries for as long as it lives.
class TemporariesForTest {
public:
    // The setting lives outside the object, and the destructor puts back WherePossible rather than
    // the value from before, so two of these must not be nested. A forked child takes the setting
    // over.
    explicit TemporariesForTest(UnnamedTemporaries use) { forms::detail::setUnnamedTemporaries(use); }
    // A copy would reset the setting when it dies, while the first object is still in use.
    TemporariesForTest(const TemporariesForTest&) = delete;
    TemporariesForTest& operator=(const TemporariesForTest&) = delete;
    ~TemporariesForTest() { forms::detail::setUnnamedTemporaries(UnnamedTemporaries::WherePossible); }
};

struct InterruptCase {
    const char* name;
    UnnamedTemporaries temporaries;
    SaveStep killedAt;
    bool fileExisted;
    std::vector<std::string> leftBehind;  // the folder's names right after the kill
};

void PrintTo(const InterruptCase& c, std::ostream* os)
{
    *os << c.name;
}

// The hook is a plain function that gets only the step, so the step to die at is kept in a global.
// The child sets it, which leaves the parent's value alone.
SaveStep stepToDieAt = SaveStep::TemporaryWritten;

void dieAtTheStep(SaveStep step)
{
    // SIGKILL cannot be caught, so no destructor and no handler gets to tidy up after the save.
    if (step == stepToDieAt) {
        ::raise(SIGKILL);
    }
}

// Puts a dangling link or a file of its own in the temporary's place as it is about to go into the file's.
bool swapsToDangling = true;
fs::path swapsIn;

void swapTheTemporary(SaveStep step)
{
    if (step != SaveStep::TemporaryNamed) {
        return;
    }
    // The name has to be free first: create_symlink fails on an existing one, and a stream opened
    // on it would overwrite the save's own temporary instead of putting another file there.
    fs::remove(swapsIn);
    if (swapsToDangling) {
        fs::create_symlink("nowhere", swapsIn);
    } else {
        std::ofstream(swapsIn, std::ios::binary) << "someone else's";
    }
}

class ProfileInterrupted : public ProfileFile, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(ProfileInterrupted, KeepsTheOldFileAndTheNextSaveLeavesNoTemporary)
{
    const InterruptCase& c = GetParam();
    // Set before the fork, so that it holds for the killed save in the child and for the next one
    // in the parent.
    const TemporariesForTest temporaries(c.temporaries);
    const std::string old = "[A]\r\nX=1\r\n";
    if (c.fileExisted) {
        writeBytes(ini_, old);
    }
    // A save killed at the step, as a crash or the end of the session would stop it.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        stepToDieAt = c.killedAt;
        // The hook is set in the child alone, so the parent's save further down runs to its end.
        forms::detail::setSaveStepHook(dieAtTheStep);
        // A save that returns has not reached the step. The child then exits with 0, and the check
        // for death by SIGKILL fails the test.
        static_cast<void>(settings::writeProfileString(ini_, "A", "X", "2"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save did not reach the step";
    EXPECT_EQ(namesInDir(), c.leftBehind);
    EXPECT_EQ(forms::readWholeFile(ini_), c.fileExisted ? std::optional<std::string>(old) : std::nullopt);

    // The value is 3, as 2 was the killed save's, so a leftover temporary put in place by mistake
    // would show.
    ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "3"));
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"Wiblet.ini"});
    EXPECT_EQ(bytesOf(ini_), "[A]\r\nX=3\r\n");
}

// A file without a name disappears with the process that holds it, so a kill after writing leaves
// nothing behind. Once the temporary has a name, it stays as Wiblet.ini.tmp: from TemporaryNamed
// on with unnamed files, already at TemporaryWritten with named ones. Where no settings file
// existed, the kill must not leave one either.
INSTANTIATE_TEST_SUITE_P(Profile, ProfileInterrupted,
                         ::testing::Values(InterruptCase{"UnnamedTemporaryWritten",
                                                         UnnamedTemporaries::WherePossible,
                                                         SaveStep::TemporaryWritten,
                                                         true,
                                                         {"Wiblet.ini"}},
                                           InterruptCase{"UnnamedTemporaryOfNewFileWritten",
                                                         UnnamedTemporaries::WherePossible,
                                                         SaveStep::TemporaryWritten,
                                                         false,
                                                         {}},
                                           InterruptCase{"UnnamedTemporaryNamed",
                                                         UnnamedTemporaries::WherePossible,
                                                         SaveStep::TemporaryNamed,
                                                         true,
                                                         {"Wiblet.ini", "Wiblet.ini.tmp"}},
                                           InterruptCase{"NamedTemporaryWritten",
                                                         UnnamedTemporaries::Never,
                                                         SaveStep::TemporaryWritten,
                                                         true,
                                                         {"Wiblet.ini", "Wiblet.ini.tmp"}},
                                           InterruptCase{"NamedTemporaryOfNewFileWritten",
                                                         UnnamedTemporaries::Never,
                                                         SaveStep::TemporaryWritten,
                                                         false,
                                                         {"Wiblet.ini.tmp"}}),
                         wiblet::test_support::byCaseName);

TEST_F(ProfileFile, WhatTheSaveMayNotRemoveFromTheTemporarysNameStays)
{
    // A folder with something in it cannot be removed by a plain remove, so the name of the
    // temporary stays taken for both rounds.
    fs::create_directory(dir_ / "Wiblet.ini.tmp");
    writeBytes(dir_ / "Wiblet.ini.tmp" / "inside", "keep me");
    for (const UnnamedTemporaries use : {UnnamedTemporaries::WherePossible, UnnamedTemporaries::Never}) {
        const TemporariesForTest temporaries(use);
        // A new file is linked into place without the temporary's name where it can be; else it
        // cannot be made, since there is nothing to write in place.
        const bool madeWithoutTheName = use == UnnamedTemporaries::WherePossible;
        EXPECT_EQ(settings::writeProfileString(ini_, "A", "X", "1"), madeWithoutTheName);
        EXPECT_EQ(fs::exists(ini_), madeWithoutTheName);
        // This gives both rounds the same file to change; in the second the save above made none.
        writeBytes(ini_, "[A]\r\nX=1\r\n");
        struct stat before {};
        ASSERT_EQ(::stat(ini_.c_str(), &before), 0);
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "2"));
        struct stat after {};
        ASSERT_EQ(::stat(ini_.c_str(), &after), 0);
        // With the temporary's name taken, an existing file has to be written in place, which
        // shows in the unchanged inode.
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
        EXPECT_EQ(bytesOf(ini_), "[A]\r\nX=2\r\n");
        EXPECT_EQ(bytesOf(dir_ / "Wiblet.ini.tmp" / "inside"), "keep me");
        fs::remove(ini_);
    }
}

TEST_F(ProfileFile, WhatHoldsTheTemporarysNameIsRemovedNotFollowed)
{
    for (const UnnamedTemporaries use : {UnnamedTemporaries::WherePossible, UnnamedTemporaries::Never}) {
        const TemporariesForTest temporaries(use);
        writeBytes(dir_ / "victim", "keep me");
        // Opening the temporary's name for writing would follow this link and overwrite victim.
        fs::create_symlink("victim", dir_ / "Wiblet.ini.tmp");
        for (const bool fileExists : {true, false}) {
            if (fileExists) {
                writeBytes(ini_, "[A]\r\nX=1\r\n");
            } else {
                fs::remove(ini_);
            }
            ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "2"));
            EXPECT_EQ(bytesOf(dir_ / "victim"), "keep me");
            // The extra parentheses keep the macro from splitting its arguments at the comma in
            // the list. The temporary's name is absent from it, so the link must be gone.
            EXPECT_EQ(namesInDir(), (std::vector<std::string>{"Wiblet.ini", "victim"}));
            // The save used up the link, so it is planted anew for the next pass. The one from the
            // last pass is removed after the loop, or the next round's create_symlink would throw.
            fs::create_symlink("victim", dir_ / "Wiblet.ini.tmp");
        }
        fs::remove(dir_ / "Wiblet.ini.tmp");
    }
}

// Sets what the platform lacks for as long as it lives.
class MissingForTest {
public:
    // The argument is a set of bits, so several features can be missing at once. The destructor
    // clears them all instead of restoring an earlier set.
    explicit MissingForTest(unsigned features) { forms::detail::setMissingFeatures(features); }
    MissingForTest(const MissingForTest&) = delete;
    MissingForTest& operator=(const MissingForTest&) = delete;
    ~MissingForTest() { forms::detail::setMissingFeatures(0); }
};

// Without files of no name, without /proc, without the reservation of room, or without all of them, a save
// takes the way that is left: a new file, a replacement, a write in place through a link, shorter and longer,
// all whole and without a temporary left.
TEST_F(ProfileFile, SavesWithoutWhatTheSystemOrTheFileSystemLacks)
{
    using forms::detail::kNoProc;
    using forms::detail::kNoRoomReservation;
    using forms::detail::kNoUnnamedFiles;
    // The combined case is there because the way around one missing feature may itself need
    // another. The unsigned braces give the entries one common type, which the list needs.
    for (const unsigned missing : {unsigned{kNoUnnamedFiles}, unsigned{kNoProc}, unsigned{kNoRoomReservation},
                                   unsigned{kNoUnnamedFiles | kNoProc | kNoRoomReservation}}) {
        SCOPED_TRACE("lacking " + std::to_string(missing));
        const MissingForTest lacking(missing);
        fs::remove(ini_);
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "1"));
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "1234567890"));
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "2"));
        EXPECT_EQ(bytesOf(ini_), "[A]\r\nX=2\r\n");
        EXPECT_EQ(namesInDir(), std::vector<std::string>{"Wiblet.ini"});

        // From here ini_ is a link, so the saves below have to write real.ini in place instead of
        // replacing a file.
        fs::rename(ini_, dir_ / "real.ini");
        fs::create_symlink("real.ini", ini_);
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "1234567890"));
        // After ten digits comes a single one: the file has to be cut to the new length, or old
        // bytes would be left at its end.
        ASSERT_TRUE(settings::writeProfileString(ini_, "A", "X", "3"));
        EXPECT_EQ(bytesOf(dir_ / "real.ini"), "[A]\r\nX=3\r\n");
        EXPECT_TRUE(fs::is_symlink(ini_));
        fs::remove(ini_);
        fs::remove(dir_ / "real.ini");
    }
}

// What holds the named temporary's name just before it goes into place (a link that leads nowhere, a file of
// someone else's swapped in) is never put there: the save fails and the file stays as it was.
TEST_F(ProfileFile, WhatTookTheNamedTemporarysPlaceIsNotPutInTheFilesPlace)
{
    const TemporariesForTest temporaries(UnnamedTemporaries::Never);
    const std::string old = "[A]\r\nX=1\r\n";
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a swapped file");
        writeBytes(ini_, old);
        swapsToDangling = dangling;
        swapsIn = dir_ / "Wiblet.ini.tmp";
        forms::detail::setSaveStepHook(swapTheTemporary);
        const bool saved = settings::writeProfileString(ini_, "A", "X", "2");
        // The hook is taken out at once, as it would also act on the later saves of this process.
        forms::detail::setSaveStepHook(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_EQ(bytesOf(ini_), old);
        // bytesOf follows links, so it alone would not show that a link had taken the file's
        // place.
        EXPECT_FALSE(fs::is_symlink(ini_));
        std::error_code ignored;
        fs::remove(swapsIn, ignored);
    }
}

// A link on the way to the file's folder is held to the rule of a link to the file: in a folder that
// others may write it could have been planted, and the save leaves the folder it leads to alone; in a
// folder of the user's alone it is followed.
TEST_F(ProfileFile, FolderLinkOnTheWayIsFollowedOnlyWhereNobodyElseCouldHavePlantedIt)
{
    fs::create_directory(dir_ / "own");
    writeBytes(dir_ / "own" / "Wiblet.ini", kStoredSettings);
    // Two links lead to the same folder, own, and are the user's alike; they differ in the folder
    // they stand in, which is what must decide between the two saves.
    fs::create_symlink("../own", sharedFolder(dir_) / "wiblet");
    fs::create_directory(dir_ / "mine");
    fs::create_symlink("../own", dir_ / "mine" / "wiblet");
    // No part is handed to another user, so the test also runs without root.
    settleOwners(nullptr);
    const std::map<std::string, std::string> before = snapshot();
    asSavingUser([&] {
        EXPECT_FALSE(settings::writeProfileString(dir_ / "shared" / "wiblet" / "Wiblet.ini", "LOCATION", "X", "1"));
    });
    EXPECT_EQ(snapshot(), before);
    asSavingUser([&] {
        EXPECT_TRUE(settings::writeProfileString(dir_ / "mine" / "wiblet" / "Wiblet.ini", "LOCATION", "X", "1"));
    });
    EXPECT_EQ(bytesOf(dir_ / "own" / "Wiblet.ini"), "[LOCATION]\r\nX=1\r\n");
    // The text went through the link into own; the link itself must still be there.
    EXPECT_TRUE(fs::is_symlink(dir_ / "mine" / "wiblet"));
}
#endif

}  // namespace
