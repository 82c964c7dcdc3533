// Host page messages, as arbitrary JSON, against the message handler with
// recording fakes. A top-level array is also replayed element by element, so
// the fuzzer can build sequences (phones joining, choosing a quality, ...).
#include <cstdint>
#include <cstdlib>

#include "core/app_state.h"
#include "core/host_messages.h"
#include "support/fake_input.h"
#include "support/test_app.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlix;
  const Json msg = Json::parse(data, data + size, nullptr, false);
  if (msg.is_discarded()) return 0;

  testing::TestApp app;
  app.open_main_window_and_tray();
  WindowOptions host;
  host.label = "host";
  app.shell.build_window(host);
  FakeInput input;
  app.handle.input = &input;
  app.inner()->last_frame = std::make_shared<const std::string>("QUJD");

  handle_host_msg(app.handle, msg);
  if (msg.is_array()) {
    for (const Json& element : msg) handle_host_msg(app.handle, element);
  }

  // Every capture start is one generation; stops only add to it.
  check(app.handle.app.capture_generation->load() >= app.spawned.size());
  auto inner = app.inner();
  check(inner->status == "starting" || inner->status == "online" || inner->status == "offline");
  const auto& q = inner->settings.quality;
  check(q == "low" || q == "mid" || q == "high");
  for (const auto& call : input.calls) check(!call.empty());
  return 0;
}
