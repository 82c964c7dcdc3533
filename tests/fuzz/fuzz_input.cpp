// A phone's input message, as arbitrary JSON, against the input mapping: it
// must never crash or hang, and every list it injects must be one that a
// backend can execute.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/input.h"
#include "support/fake_input.h"

namespace {

using vorlix::FakeInput;
using vorlix::InputRecord;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_calls(const FakeInput& sink) {
  for (const auto& call : sink.calls) {
    check(!call.empty());
    for (const InputRecord& r : call) {
      if (r.type == InputRecord::Type::mouse && (r.flags & vorlix::input_flags::absolute)) {
        check(r.dx >= 0 && r.dx <= 65535 && r.dy >= 0 && r.dy <= 65535);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vorlix::Json d = vorlix::Json::parse(data, data + size, nullptr, false);
  if (d.is_discarded()) return 0;

  FakeInput sane;
  bool mouse_down = false;
  vorlix::handle_input(mouse_down, d, sane);
  check_calls(sane);

  // Whatever a broken backend reports must not turn into overflow either.
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  FakeInput odd;
  odd.screen = {kMax, -5, kMin, kMax, kMax, kMin};
  odd.cursor = {kMax, kMin};
  odd.system_dpi = std::numeric_limits<unsigned>::max();
  vorlix::handle_input(mouse_down, d, odd);
  check_calls(odd);
  return 0;
}
