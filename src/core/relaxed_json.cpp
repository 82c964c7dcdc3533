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

bool beyond_double_range(std::string_view number) {
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  return result.ec == std::errc::result_out_of_range;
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
