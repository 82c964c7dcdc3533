#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// nlohmann refuses two things that JSON's grammar allows: numbers beyond the
// double range and escapes of lone UTF-16 surrogates. This rewrites just those
// tokens so that the rest of a document can still be read: such a number
// becomes 0 and such an escape becomes U+FFFD. Anything else, valid or not,
// passes unchanged, so a text that was not JSON stays so.
struct RelaxedJson {
  std::string text;
  // Positions (0, 1, …) among the top-level object's members of those whose
  // value is a string that was rewritten: a reader of that member must not
  // take the stand-in for the original.
  std::vector<std::size_t> rewritten_members;
};

RelaxedJson relax_json(std::string_view text);

}  // namespace vorlix
