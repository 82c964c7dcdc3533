#include "core/json_text.h"

namespace vorlix {

// nlohmann's writer escapes exactly what the pages and the settings file
// expect: quote, backslash, \b \t \n \f \r, other controls as lower-case
// \u00xx; with ensure_ascii off, U+007F, "/" and everything non-ASCII stay
// raw UTF-8. It throws on invalid UTF-8, which we turn into the fallback.
std::string compact_json(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return "";
  }
}

std::string js_string(std::string_view text) {
  std::string out = compact_json(Json(std::string(text)));
  return out.empty() ? "\"\"" : out;
}

}  // namespace vorlix
