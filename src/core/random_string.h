#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix {

class Os;

inline constexpr std::string_view kRandomAlphabet =
    "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// n characters, each alphabet[byte % 56]. A failing random source is a fatal
// end: a key of all "a" would be predictable.
std::string random_string(Os& os, std::size_t n);

}  // namespace vorlix
