#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix {

bool is_valid_utf8(std::string_view bytes);
// Removes Unicode white space (the White_Space property) from both ends.
// Expects valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);
// The first n code points.
std::string_view take_code_points(std::string_view text, std::size_t n);

}  // namespace vorlix
