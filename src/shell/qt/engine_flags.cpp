/*
 * Merges two command-line switch strings for the engine into one. Both are split into tokens, and
 * the environment's tokens follow the program's. A feature-list switch from the environment is
 * appended to a switch with the same prefix already present, rather than repeated.
 */
#include "shell/qt/engine_flags.h"

#include <array>
#include <vector>

namespace vorlix {

namespace {

// Splits on blanks outside double quotes; quotes stay part of the token.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    // A quote toggles the state and stays in the token, so --x="a b" remains one token.
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

constexpr std::array<std::string_view, 2> kListSwitches = {"--disable-features=",
                                                           "--enable-features="};

}  // namespace

std::string merge_engine_flags(std::string_view program, std::string_view environment) {
  std::vector<std::string> merged = tokens(program);
  for (auto& token : tokens(environment)) {
    bool folded = false;
    for (const auto prefix : kListSwitches) {
      if (!token.starts_with(prefix)) continue;
      for (auto& existing : merged) {
        if (existing.starts_with(prefix)) {
          // Example: program --enable-features=A and environment --enable-features=B give
          // --enable-features=A,B. With no matching switch already present, the token is appended
          // whole.
          existing += "," + token.substr(prefix.size());
          folded = true;
          break;
        }
      }
    }
    if (!folded) merged.push_back(std::move(token));
  }
  std::string out;
  for (const auto& token : merged) {
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

}  // namespace vorlix
