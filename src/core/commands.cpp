#include "core/commands.h"

#include <string>

#include "core/app_state.h"
#include "core/capture.h"
#include "core/host_bridge.h"
#include "core/host_messages.h"
#include "core/os.h"
#include "core/page_state.h"
#include "core/product.h"
#include "core/push_state.h"
#include "core/random_string.h"
#include "core/settings.h"
#include "core/shell.h"
#include "core/unicode.h"

namespace vorlix {
namespace {

constexpr std::size_t kMaxNameCodePoints = 60;
constexpr std::string_view kFallbackName = "Mein PC";

// One argument read from the argument object: the member, or the rejection
// that names the command and the argument.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  const Json* any(const char* name) {
    const Json* v = find(name);
    if (v == nullptr) fail(name, "missing required key");
    return v;
  }
  const std::string* string(const char* name) {
    const Json* v = any(name);
    if (v == nullptr) return nullptr;
    if (!v->is_string()) {
      fail(name, "expected a string");
      return nullptr;
    }
    return &v->get_ref<const std::string&>();
  }
  std::optional<bool> boolean(const char* name) {
    const Json* v = any(name);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) {
      fail(name, "expected a boolean");
      return std::nullopt;
    }
    return v->get<bool>();
  }
  InvokeReply rejection() const { return InvokeReply{false, nullptr, error_}; }

 private:
  const Json* find(const char* name) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(name);
    return it == args_.end() ? nullptr : &*it;
  }
  void fail(const char* name, std::string_view why) {
    error_ = "invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
             "`: " + std::string(why);
  }

  std::string_view command_;
  const Json& args_;
  std::string error_;
};

InvokeReply answered() { return InvokeReply{true, nullptr, {}}; }

InvokeReply get_state(AppHandle& handle) {
  Json state;
  {
    auto inner = handle.app.inner->lock();
    state = build_state_json(*inner, *handle.os);
  }
  return InvokeReply{true, std::move(state), {}};
}

InvokeReply set_name(AppHandle& handle, std::string_view requested) {
  std::string name(take_code_points(trim_unicode_whitespace(requested), kMaxNameCodePoints));
  if (name.empty()) {
    // Unlike the fill-in at start-up, an empty computer name is taken as is.
    const auto computer = handle.os->computer_name();
    name = computer ? *computer : std::string(kFallbackName);
  }
  {
    auto inner = handle.app.inner->lock();
    inner->settings.name = name;
    save_settings(inner->settings, *handle.os);
  }
  std::string stored;
  {
    auto inner = handle.app.inner->lock();
    stored = inner->settings.name;
  }
  eval_in_host(handle, "H.rename(" + js_string(stored) + ")");
  push_state(handle);
  return answered();
}

InvokeReply set_quality(AppHandle& handle, const std::string& q) {
  if (q != "low" && q != "mid" && q != "high") return answered();
  std::uint64_t clients = 0;
  {
    auto inner = handle.app.inner->lock();
    inner->settings.quality = q;
    save_settings(inner->settings, *handle.os);
    inner->last_frame_hash = 0;
    clients = inner->clients;
  }
  // Restarted even for the same value: the page's choice always takes
  // effect at once.
  if (clients > 0) start_capture(handle);
  push_state(handle);
  return answered();
}

InvokeReply set_awake(AppHandle& handle, bool on) {
  {
    auto inner = handle.app.inner->lock();
    inner->settings.awake = on;
    save_settings(inner->settings, *handle.os);
  }
  push_state(handle);
  return answered();
}

InvokeReply set_launch(AppHandle& handle, bool on) {
  if (auto error = handle.os->set_autostart(on)) {
    auto inner = handle.app.inner->lock();
    inner->error = "Autostart: " + *error;
  }
  // The page's switch follows what the system now holds, also after a failure.
  push_state(handle);
  return answered();
}

InvokeReply reset_pairing(AppHandle& handle) {
  std::string key;
  {
    auto inner = handle.app.inner->lock();
    inner->settings.key = random_string(*handle.os, 32);
    save_settings(inner->settings, *handle.os);
    key = inner->settings.key;
  }
  eval_in_host(handle, "H.kickAll(); H.cfg.key = " + js_string(key) + ";");
  push_state(handle);
  return answered();
}

}  // namespace

std::optional<InvokeReply> handle_invoke(AppHandle& handle, std::string_view command,
                                         const Json& args) {
  Args a(command, args);
  if (command == "get_state") return get_state(handle);
  if (command == "set_name") {
    const std::string* name = a.string("name");
    return name ? set_name(handle, *name) : a.rejection();
  }
  if (command == "set_quality") {
    const std::string* q = a.string("q");
    return q ? set_quality(handle, *q) : a.rejection();
  }
  if (command == "set_awake") {
    const auto on = a.boolean("on");
    return on ? set_awake(handle, *on) : a.rejection();
  }
  if (command == "set_launch") {
    const auto on = a.boolean("on");
    return on ? set_launch(handle, *on) : a.rejection();
  }
  if (command == "reset_pairing") return reset_pairing(handle);
  if (command == "open_site") {
    open_site(handle);  // a failure is not the user's concern
    return answered();
  }
  if (command == "host_msg") {
    // Handed on by reference: phone data may nest deeper than a recursive
    // copy could follow.
    const Json* msg = a.any("msg");
    if (msg == nullptr) return a.rejection();
    handle_host_msg(handle, *msg);
    return answered();
  }
  return std::nullopt;
}

bool open_site(AppHandle& handle) {
  return handle.shell->open_url("https://" + std::string(kMakerHost));
}

}  // namespace vorlix
