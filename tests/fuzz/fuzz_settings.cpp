// The settings loader against arbitrary file contents: it must never crash, it
// must leave alone what the parser accepts as it is, and whatever it accepts
// must survive completion, writing and reading back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_text.h"
#include "core/relaxed_json.h"
#include "core/settings.h"
#include "support/fake_os.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlix;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The rewrite before parsing touches only what the parser would refuse.
  if (bytes.find('\0') == std::string_view::npos && Json::accept(bytes)) {
    check(relax_json(bytes).text == bytes);
  }
  const std::optional<Settings> loaded = parse_settings(bytes);
  if (!loaded) return 0;

  // A loaded record reads back unchanged from its own file text.
  check(parse_settings(serialize_settings(*loaded)) == loaded);

  testing::FakeOs os;
  os.env_vars["COMPUTERNAME"] = "Fuzz-PC";
  Settings filled = *loaded;
  fill_in_settings(filled, os);
  const std::string text = serialize_settings(filled);
  const std::optional<Settings> again = parse_settings(text);
  check(again == filled);
  check(serialize_settings(*again) == text);
  Settings refilled = *again;
  check(!fill_in_settings(refilled, os));  // complete records stay as they are
  return 0;
}
