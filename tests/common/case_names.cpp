/*
 * Builds a test name from an index and a text, mapping each character to ones a test name may
 * hold.
 */
#include "case_names.h"

namespace wiblet::test_support {

std::string numberedName(std::size_t index, std::string_view text, std::size_t limit)
{
    std::string name = std::to_string(index) + "_";
    // The limit cuts the text, not the result: index 3 with "-1.5" gives 3_Minus1Point5.
    for (const char c : text.substr(0, limit)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (c == '-') {
            name += "Minus";
        } else if (c == '+') {
            name += "Plus";
        } else if (c == '.') {
            name += "Point";
        } else {
            name += '_';
        }
    }
    return name;
}

}  // namespace wiblet::test_support
