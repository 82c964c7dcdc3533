#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix::win {

// UTF-8 to UTF-16 for the W functions; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; nullopt when the text is not valid Unicode (an unpaired
// surrogate), which Windows names and environment values may hold.
std::optional<std::string> to_utf8(std::wstring_view utf16);

}  // namespace vorlix::win
