#include "core/push_state.h"

#include <string>

#include "core/app_state.h"
#include "core/page_state.h"
#include "core/product.h"
#include "core/shell.h"

namespace vorlix {

std::string_view tray_status_text(std::uint64_t clients, std::string_view status) {
  if (clients > 0) return "iPhone verbunden";
  if (status == "online") return "Bereit";
  return "Offline";
}

void push_state(AppHandle& handle) {
  Shell& shell = *handle.shell;
  Json state;
  {
    auto inner = handle.app.inner->lock();
    state = build_state_json(*inner, *handle.os);
  }
  // The shell is only ever called with no AppInner lock held: its calls may
  // wait on the event loop, which in turn may want the lock.
  if (shell.has_window("main")) {
    shell.eval_script("main", "window.R&&R.update(" + compact_json(state) + ")");
  }
  if (!shell.has_tray_icon("main")) return;

  std::string_view text;  // always one of the literals above
  {
    auto inner = handle.app.inner->lock();
    text = tray_status_text(inner->clients, inner->status);
  }
  shell.set_tray_tooltip("main", std::string(kProductName) + " \u00B7 " + std::string(text));
  auto status_item = handle.tray_status->lock();
  if (*status_item) shell.set_menu_item_text(**status_item, text);
}

}  // namespace vorlix
