// Names for the cases of parameterised tests, so that a test's name and its failure say which case
// it is instead of GoogleTest's dump of the case's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wiblet::test_support {

// The name of a case that carries its own (a `name` member), for INSTANTIATE_TEST_SUITE_P.
inline constexpr auto byCaseName = [](const auto& info) { return std::string(info.param.name); };

// A test name's part made of the case's number and a text that shows it: letters and digits as
// they are, '-', '+' and '.' spelled out, anything else an underscore, at most `limit` characters
// of the text.
std::string numberedName(std::size_t index, std::string_view text, std::size_t limit = 24);

}  // namespace wiblet::test_support
