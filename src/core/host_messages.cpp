#include "core/host_messages.h"

#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/capture.h"
#include "core/host_bridge.h"
#include "core/input.h"
#include "core/push_state.h"
#include "core/settings.h"

namespace vorlix {
namespace {

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool member_is(const Json& object, const char* name, std::string_view word) {
  const Json* v = member(object, name);
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == word;
}

std::string frame_script(const std::string& frame) { return "H.frame('" + frame + "')"; }

void on_ready(AppHandle& handle) {
  std::string id, key, name;
  {
    auto inner = handle.app.inner->lock();
    inner->host_ready = true;
    id = inner->settings.id;
    key = inner->settings.key;
    name = inner->settings.name;
  }
  eval_in_host(handle, "H.start({\"id\":" + js_string(id) + ",\"key\":" + js_string(key) +
                           ",\"name\":" + js_string(name) + "})");
}

void on_status(AppHandle& handle, const Json& msg) {
  {
    auto inner = handle.app.inner->lock();
    if (member_is(msg, "s", "online")) {
      inner->status = "online";
      inner->error.clear();
    } else if (member_is(msg, "s", "offline")) {
      inner->status = "offline";
    } else {
      inner->status = "starting";
    }
  }
  push_state(handle);
}

void on_log(AppHandle& handle, const Json& msg) {
  if (!member_is(msg, "s", "network") && !member_is(msg, "s", "server-error")) return;
  {
    auto inner = handle.app.inner->lock();
    inner->error = std::string(kNetworkErrorText);
  }
  push_state(handle);
}

// A non-negative integer JSON number; a number written with a fraction
// (2.0) is not one.
std::uint64_t client_count(const Json* n) {
  if (n == nullptr) return 0;
  if (n->is_number_unsigned()) return n->get<std::uint64_t>();
  if (n->is_number_integer() && n->get<std::int64_t>() >= 0) return n->get<std::uint64_t>();
  return 0;
}

void on_clients(AppHandle& handle, const Json& msg) {
  const std::uint64_t n = client_count(member(msg, "n"));
  std::vector<std::string> names;
  if (const Json* list = member(msg, "names"); list != nullptr && list->is_array()) {
    for (const Json& name : *list) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
  }

  std::uint64_t old = 0;
  std::shared_ptr<const std::string> frame;
  {
    auto inner = handle.app.inner->lock();
    old = inner->clients;
    inner->clients = n;
    inner->names = std::move(names);
    // The first phone gets the next frame even if the screen stands still.
    if (n > 0 && old == 0) inner->last_frame_hash = 0;
    frame = inner->last_frame;
  }

  if (n > 0 && old == 0) {
    start_capture(handle);
  } else if (n == 0 && old > 0) {
    ++*handle.app.capture_generation;  // the capture thread ends at its next check
  }
  if (n > old && frame) eval_in_host(handle, frame_script(*frame));
  // Which phone left is not told: a drag of one that stays is cut short and
  // starts again with its next "down".
  if (n < old) release_held_button(handle);
  push_state(handle);
}

void on_need_frame(AppHandle& handle) {
  std::shared_ptr<const std::string> frame;
  {
    auto inner = handle.app.inner->lock();
    frame = inner->last_frame;
  }
  if (frame) eval_in_host(handle, frame_script(*frame));
}

void on_quality(AppHandle& handle, const Json& d) {
  const auto quality = parse_quality(member(d, "v"));
  if (!quality) return;
  bool changed = false;
  std::uint64_t clients = 0;
  {
    auto inner = handle.app.inner->lock();
    changed = inner->settings.quality != *quality;
    inner->settings.quality = *quality;
    save_settings(inner->settings, *handle.os);
    inner->last_frame_hash = 0;
    clients = inner->clients;
  }
  if (changed && clients > 0) start_capture(handle);
  push_state(handle);
}

void on_input(AppHandle& handle, const Json& msg) {
  const Json* d = member(msg, "d");
  if (d == nullptr) return;
  if (member_is(*d, "t", "quality")) {
    on_quality(handle, *d);
    return;
  }
  if (handle.input == nullptr) return;
  auto mouse_down = handle.app.mouse_down->lock();
  handle_input(*mouse_down, *d, *handle.input);
}

}  // namespace

void release_held_button(AppHandle& handle) {
  if (handle.input == nullptr) return;
  auto mouse_down = handle.app.mouse_down->lock();
  release_mouse(*mouse_down, *handle.input);
}

std::optional<std::string> parse_quality(const Json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string& q = v->get_ref<const std::string&>();
  if (q == "low" || q == "mid" || q == "high") return q;
  return std::nullopt;
}

void handle_host_msg(AppHandle& handle, const Json& msg) {
  const Json* t = member(msg, "t");
  if (t == nullptr || !t->is_string()) return;
  const std::string& kind = t->get_ref<const std::string&>();
  if (kind == "ready") {
    on_ready(handle);
  } else if (kind == "status") {
    on_status(handle, msg);
  } else if (kind == "log") {
    on_log(handle, msg);
  } else if (kind == "clients") {
    on_clients(handle, msg);
  } else if (kind == "needFrame") {
    on_need_frame(handle);
  } else if (kind == "input") {
    on_input(handle, msg);
  }
}

}  // namespace vorlix
