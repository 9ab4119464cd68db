// Numbers as the forms engine reads and writes them: the number rule for texts, rounding half to
// even, conversion to a signed 32-bit whole number, and the text of a single-precision number.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wiblet::forms {

// The number of a text: the value of its longest leading part that reads as a number (optional
// sign, digits with at most one full stop, optional exponent with E or D); blanks, tabs and line
// feeds anywhere are skipped; "&H" / "&O" introduce hexadecimal / octal digits; 0 when there is
// no number. Correctly rounded to double precision however long the text; a value beyond its range
// is +/- infinity.
double numberOf(std::string_view text);

// The nearest whole number, halves to the even neighbour.
// NOTE: the default floating-point rounding mode does exactly that and nothing in the program
// changes it; nearbyint is far cheaper than a floor and compare, which matters on the frame path.
inline double roundHalfEven(double value)
{
    return std::nearbyint(value);
}

// Rounded half to even into a signed 32-bit whole number, saturating at the ends of its range
// (NaN gives 0): for positions, which must never overflow whatever they are computed from.
// NOTE: lrint rounds in the default mode (half to even) and, without errno to set, compiles to one
// instruction; the droplets round five times a step.
inline std::int32_t roundToInt32(double value)
{
    if (value >= 2147483647.5) {
        return 2147483647;
    }
    if (value <= -2147483648.5) {
        return -2147483647 - 1;
    }
    return value == value ? static_cast<std::int32_t>(std::lrint(value)) : 0;
}

// Round half to even and convert to a signed 32-bit whole number; nothing on overflow (also for
// infinities and NaN).
std::optional<std::int32_t> toInt32(double value);

// The text of a single-precision number: at most seven significant digits, "-" when negative, no
// leading blank, no decimal point for a whole number, E notation where the plain form would need
// more than seven digits. decimalSeparator is written for the point.
std::string singleToText(float value, char decimalSeparator = '.');

}  // namespace wiblet::forms
