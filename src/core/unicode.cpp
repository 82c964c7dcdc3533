/*
 * Validates, trims and truncates UTF-8 text by code point. sequence_length measures one
 * well-formed sequence and drives all three public functions. decode turns a sequence it has
 * accepted into a code point for the white-space test. previous_start steps back over continuation
 * bytes so that trimming can also work from the end.
 */
#include "core/unicode.h"

#include <cstdint>

namespace vorlix {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s (Unicode table
// 3-7: no overlongs, no surrogates, nothing above U+10FFFF); 0 when ill-formed.
std::size_t sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  // The bounds check makes a sequence cut off at the end of the view give 0 instead of reading
  // past it.
  const auto cont = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  // C0 and C1 could only encode ASCII in two bytes (overlong), so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const std::uint8_t b1 = byte(1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  // Leads from F5 upward would start above U+10FFFF.
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const std::uint8_t b1 = byte(1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// len must come from sequence_length, and any other value falls to the four-byte branch. Example:
// C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode(std::string_view s, std::size_t len) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(s[i]));
  };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Start of the code point that ends at `end` (exclusive).
std::size_t previous_start(std::string_view s, std::size_t end) {
  // end must be above 0. Index 0 is taken as a start even when it is a continuation byte.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t len = sequence_length(bytes);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = sequence_length(text);
    // Trimming from the front also stops at the first ill-formed byte, leaving the rest untouched.
    if (len == 0 || !is_white_space(decode(text, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    const std::size_t start = previous_start(text, text.size());
    const std::string_view last = text.substr(start);
    const std::size_t len = sequence_length(last);
    // The tail must be exactly one sequence, so stray continuation bytes stop trimming instead of
    // being dropped.
    if (len != last.size() || !is_white_space(decode(last, len))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string_view take_code_points(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // n of 0 gives an empty view; an n larger than the count gives the whole text. Example: "aé"
  // with n = 1 gives "a".
  for (; n > 0 && pos < text.size(); --n) {
    const std::size_t len = sequence_length(text.substr(pos));
    pos += len == 0 ? 1 : len;  // stray bytes count as one, never split further
  }
  return text.substr(0, pos);
}

}  // namespace vorlix
