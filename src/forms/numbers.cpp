// The number rule (text -> double), rounding half to even, the signed 32-bit conversion and the
// text of a single-precision number.
//
// Limits: the number rule works in one pass over the text and keeps at most a few hundred
// significant digits, so any input (megabytes, binary bytes, NULs) costs linear time and bounded
// memory. Where the point sits relative to the digits kept is counted in 64 bits, the written
// exponent saturates far beyond any such count, and only their sum is clamped, so the value is
// exact however long the text. The actual decimal -> binary conversion is left to std::from_chars on a
// cleaned copy, which rounds correctly and, unlike strtod and printf, never looks at the C locale.
#include "forms/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace wiblet::forms {

namespace {

// Correct rounding of a decimal to a double never needs more than 767 significant digits; the
// digits kept beyond that only sit between two neighbours that share the same rounding, and one
// non-zero sticky digit stands for all that were dropped.
constexpr std::size_t kMaxDecimalDigits = 800;

// 2^1024 is the first power of two beyond double range: 256 hexadecimal digits, one more for the
// rounding to reach it.
constexpr std::size_t kMaxHexDigits = 260;

// Far beyond any double (with the digits kept above), small enough that the exponent written for
// from_chars stays short. Applied only to the final power of ten: clamping its parts separately
// would let a long text's digit count cancel against a clamped written exponent.
constexpr std::int64_t kExponentClamp = 1'000'000;

// Where the written exponent stops growing. The digit counts it is added to are bounded by the
// text's length, which is far below this on any machine, so a saturated exponent still outweighs
// them and the sum cannot overflow.
constexpr std::int64_t kWrittenExponentLimit = std::int64_t{1} << 62;

bool isSkipped(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Walks the text, skipping blanks, tabs and line feeds wherever they are.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) { skip(); }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    void advance()
    {
        ++pos_;
        skip();
    }

private:
    void skip()
    {
        while (pos_ < text_.size() && isSkipped(text_[pos_])) {
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

double parseFromChars(const std::string& cleaned, std::chars_format format, bool overflowWhenOutOfRange, bool negative)
{
    double value = 0.0;
    const char* first = cleaned.data();
    const char* last = first + cleaned.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, format);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // NOTE: from_chars leaves the value untouched when it is out of range; the caller knows
        // from the exponent whether that is an overflow or an underflow.
        value = overflowWhenOutOfRange ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{}) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// The digits after "&H" or "&O": their value as a non-negative number.
double radixValue(Cursor& cursor, int bitsPerDigit)
{
    // Octal digits are regrouped into hexadecimal ones so that from_chars does the rounding.
    std::string hex;
    std::string bits;  // octal only: the bit string, most significant first, leading zeros dropped
    for (;;) {
        const int digit = hexValue(cursor.peek());
        if (digit < 0 || digit >= (1 << bitsPerDigit)) {
            break;
        }
        cursor.advance();
        if (bitsPerDigit == 4) {
            if (hex.empty() && digit == 0) {
                continue;
            }
            if (hex.size() > kMaxHexDigits) {
                return std::numeric_limits<double>::infinity();
            }
            hex.push_back("0123456789abcdef"[digit]);
        } else {
            for (int bit = bitsPerDigit - 1; bit >= 0; --bit) {
                const bool set = ((digit >> bit) & 1) != 0;
                if (bits.empty() && !set) {
                    continue;
                }
                if (bits.size() > kMaxHexDigits * 4) {
                    return std::numeric_limits<double>::infinity();
                }
                bits.push_back(set ? '1' : '0');
            }
        }
    }
    if (bitsPerDigit != 4) {
        // Group from the least significant end: pad the front to a multiple of four bits.
        const std::size_t pad = (4 - bits.size() % 4) % 4;
        bits.insert(0, pad, '0');
        unsigned pendingBits = 0;
        int pendingCount = 0;
        for (char bit : bits) {
            pendingBits = (pendingBits << 1) | (bit == '1' ? 1U : 0U);
            if (++pendingCount == 4) {
                hex.push_back("0123456789abcdef"[pendingBits]);
                pendingBits = 0;
                pendingCount = 0;
            }
        }
    }
    if (hex.empty()) {
        return 0.0;
    }
    return parseFromChars(hex, std::chars_format::hex, true, false);
}

}  // namespace

double numberOf(std::string_view text)
{
    Cursor cursor(text);

    if (cursor.peek() == '&') {
        cursor.advance();
        const char radix = cursor.peek();
        if (radix == 'H' || radix == 'h') {
            cursor.advance();
            return radixValue(cursor, 4);
        }
        if (radix == 'O' || radix == 'o') {
            cursor.advance();
            return radixValue(cursor, 3);
        }
        return 0.0;
    }

    bool negative = false;
    if (cursor.peek() == '+' || cursor.peek() == '-') {
        negative = cursor.peek() == '-';
        cursor.advance();
    }

    // The significant digits (leading zeros dropped) and the power of ten of the last one kept,
    // before the written exponent. Each digit moves it by at most one, so it is bounded by the
    // text's length and needs no clamp.
    std::string digits;
    bool sticky = false;
    bool sawDigit = false;
    std::int64_t exponent = 0;

    auto takeDigit = [&](char c, bool fraction) {
        sawDigit = true;
        if (digits.empty() && c == '0') {
            if (fraction) {
                --exponent;
            }
            return;
        }
        if (digits.size() < kMaxDecimalDigits) {
            digits.push_back(c);
            if (fraction) {
                --exponent;
            }
        } else {
            sticky = sticky || c != '0';
            if (!fraction) {
                ++exponent;
            }
        }
    };

    while (isDigit(cursor.peek())) {
        takeDigit(cursor.peek(), false);
        cursor.advance();
    }
    if (cursor.peek() == '.') {
        cursor.advance();
        while (isDigit(cursor.peek())) {
            takeDigit(cursor.peek(), true);
            cursor.advance();
        }
    }
    if (!sawDigit) {
        return 0.0;
    }

    const char mark = cursor.peek();
    if (mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
        cursor.advance();
        bool negativeExponent = false;
        if (cursor.peek() == '+' || cursor.peek() == '-') {
            negativeExponent = cursor.peek() == '-';
            cursor.advance();
        }
        std::int64_t written = 0;
        while (isDigit(cursor.peek())) {
            written = written > kWrittenExponentLimit / 10
                          ? kWrittenExponentLimit
                          : std::min(written * 10 + (cursor.peek() - '0'), kWrittenExponentLimit);
            cursor.advance();
        }
        exponent += negativeExponent ? -written : written;
    }

    if (digits.empty()) {
        return 0.0;
    }
    exponent = std::clamp(exponent, -kExponentClamp, kExponentClamp);
    if (sticky) {
        digits.push_back('1');
        exponent -= 1;
    }
    const std::int64_t magnitude = exponent + static_cast<std::int64_t>(digits.size());
    digits.push_back('e');
    digits += std::to_string(exponent);
    return parseFromChars(digits, std::chars_format::scientific, magnitude > 0, negative);
}

std::optional<std::int32_t> toInt32(double value)
{
    const double rounded = roundHalfEven(value);
    // NaN fails both comparisons, so it is caught here with the infinities.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

std::string singleToText(float value, char decimalSeparator)
{
    // Not numbers that a window position can take; written in the runtime's old style, which the
    // number rule reads back as 1 or -1.
    if (std::isnan(value)) {
        const bool negative = std::signbit(value);
        return std::string(negative ? "-1" : "1") + decimalSeparator + (negative ? "#IND" : "#QNAN");
    }
    if (std::isinf(value)) {
        return std::string(value < 0 ? "-1" : "1") + decimalSeparator + "#INF";
    }
    if (value == 0.0F) {
        return "0";
    }

    // Seven significant digits, rounded from the exact value: "d.dddddde+XX".
    std::array<char, 32> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific, 6);
    if (ec != std::errc{}) {
        return "0";
    }
    const std::string_view written(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    std::size_t pos = 0;
    const bool negative = written[pos] == '-';
    if (negative) {
        ++pos;
    }
    std::string digits;
    for (; pos < written.size() && written[pos] != 'e'; ++pos) {
        if (isDigit(written[pos])) {
            digits.push_back(written[pos]);
        }
    }
    int exponent = 0;
    if (pos < written.size()) {
        const char* first = written.data() + pos + 1;
        if (*first == '+') {
            ++first;
        }
        std::from_chars(first, written.data() + written.size(), exponent);
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }

    std::string out;
    if (negative) {
        out.push_back('-');
    }
    const int digitCount = static_cast<int>(digits.size());
    if (exponent >= 7 || exponent < -4) {
        out.push_back(digits[0]);
        if (digitCount > 1) {
            out.push_back(decimalSeparator);
            out.append(digits, 1);
        }
        out.push_back('E');
        out.push_back(exponent < 0 ? '-' : '+');
        const int shown = exponent < 0 ? -exponent : exponent;
        if (shown < 10) {
            out.push_back('0');
        }
        out += std::to_string(shown);
    } else if (exponent < 0) {
        out += '0';
        out.push_back(decimalSeparator);
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole);
            out.push_back(decimalSeparator);
            out.append(digits, whole);
        }
    }
    return out;
}

}  // namespace wiblet::forms
