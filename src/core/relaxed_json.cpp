#include "core/relaxed_json.h"

#include <charconv>
#include <optional>

namespace vorlix {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// Too large for a double. A number too small for one reads as 0, which the
// parser accepts, so only the large side counts.
bool beyond_double_range(std::string_view number) {
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc::result_out_of_range) return false;
  // The decimal order of magnitude tells the two sides apart: digits before
  // the first non-zero one, against the point and the exponent.
  std::size_t i = number.starts_with('-') ? 1 : 0;
  long long digits_before_point = 0;
  long long first_nonzero = -1;
  long long position = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      digits_before_point = position;
      continue;
    }
    if (first_nonzero < 0 && number[i] != '0') first_nonzero = position;
    ++position;
  }
  if (number.find('.') == std::string_view::npos) digits_before_point = position;
  if (first_nonzero < 0) return false;
  long long exponent = 0;
  if (i < number.size()) {
    std::string_view text = number.substr(i + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    // An exponent past the long long range still has the right sign.
    if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec ==
        std::errc::result_out_of_range) {
      return !text.starts_with('-');
    }
  }
  return digits_before_point - first_nonzero - 1 + exponent > 0;
}

// The code unit of a "\uXXXX" escape starting at s[at], if it is one.
std::optional<unsigned> escaped_unit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const auto result = std::from_chars(s.data() + at + 2, s.data() + at + 6, unit, 16);
  if (result.ptr != s.data() + at + 6) return std::nullopt;
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

RelaxedJson relax_json(std::string_view s) {
  RelaxedJson out;
  out.text.reserve(s.size());
  int depth = 0;
  bool key_next = false;  // at depth 1: the next string names a member
  std::size_t member = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      const bool value_at_top = depth == 1 && !key_next;
      if (depth == 1 && key_next) {
        key_next = false;
        ++member;
      }
      bool rewritten = false;
      out.text += c;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] != '\\' || i + 1 >= s.size()) {
          out.text += s[i++];
          continue;
        }
        const std::optional<unsigned> unit = escaped_unit(s, i);
        if (!unit) {  // a two-character escape, or a broken one left for the parser
          out.text.append(s.substr(i, 2));
          i += 2;
          continue;
        }
        if (is_high_surrogate(*unit)) {
          if (const auto low = escaped_unit(s, i + 6); low && is_low_surrogate(*low)) {
            out.text.append(s.substr(i, 12));
            i += 12;
            continue;
          }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
          out.text += "\\ufffd";
          rewritten = true;
        } else {
          out.text.append(s.substr(i, 6));
        }
        i += 6;
      }
      if (i < s.size()) out.text += s[i++];
      if (rewritten && value_at_top && member > 0) out.rewritten_members.push_back(member - 1);
    } else if (c == '-' || is_digit(c)) {
      std::size_t end = i;
      while (end < s.size() && (is_digit(s[end]) || s[end] == '-' || s[end] == '+' ||
                                s[end] == '.' || s[end] == 'e' || s[end] == 'E')) {
        ++end;
      }
      const std::string_view token = s.substr(i, end - i);
      out.text += is_json_number(token) && beyond_double_range(token) ? "0" : token;
      i = end;
    } else {
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      if (depth == 1 && (c == '{' || c == ',')) key_next = true;
      if (depth == 1 && c == ':') key_next = false;
      out.text += c;
      ++i;
    }
  }
  return out;
}

}  // namespace vorlix
