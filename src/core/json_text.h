#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlix {

using Json = nlohmann::json;

// Compact JSON text (no white space, members in byte order of their names,
// non-ASCII as UTF-8, control characters escaped). "" on a writer error.
std::string compact_json(const Json& value);
// A text as a JSON string literal, quotes included; "\"\"" on a writer error.
std::string js_string(std::string_view text);

}  // namespace vorlix
