/*
 * Builds the settings window and the tray icon at start-up and routes their events. Closing the
 * main window only hides it. A tray left-click, the "open" item or a second launch shows it, and
 * "quit" stops the host before ending the event loop. setup_app attaches the close handler only
 * after the window is built, and it records the status item id before the tray exists. It then
 * starts the keep-awake and resend threads and creates the host window. A window or tray build
 * failure returns its error text at once, and the later steps never run.
 */
#include "core/setup.h"

#include "core/app_state.h"
#include "core/capture.h"
#include "core/commands.h"
#include "core/host_bridge.h"
#include "core/keep_awake.h"
#include "core/product.h"

namespace vorlix {

namespace {

constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kTrayId = "main";
constexpr std::string_view kStatusItem = "status";

WindowOptions main_window_options(bool autostart) {
  WindowOptions options;
  options.label = kMainLabel;
  options.page = "index.html";
  options.title = "Vorlix Remote";
  options.width = 460;
  options.height = 760;
  options.resizable = false;
  options.maximizable = false;
  // When launched by autostart, the window starts hidden, so only the tray icon appears.
  options.visible = !autostart;
  options.background = Rgba{24, 24, 24, 255};
  options.browser_args = webview_browser_args;
  options.navigation_filter = allow_main_navigation;
  return options;
}

// The status item is disabled and its text is rewritten by state pushes. Entries with an empty id
// are separators.
std::vector<MenuItem> tray_menu() {
  return {
      {std::string(kStatusItem), "Verbindet …", false},
      {"", "", true},
      {"open", "Vorlix Remote öffnen", true},
      {"site", std::string(kMakerHost), true},
      {"", "", true},
      {"quit", "Vorlix Remote beenden", true},
  };
}

}  // namespace

std::optional<std::string> setup_app(AppHandle& handle, bool autostart) {
  Shell& shell = *handle.shell;
  if (auto error = shell.build_window(main_window_options(autostart))) return error;
  // The close handler is attached only when the shell reports the window; otherwise closing
  // follows the shell's own reaction.
  if (shell.has_window(kMainLabel)) {
    shell.on_window_event(kMainLabel, [handle](WindowEvent event) mutable {
      return on_main_window_event(handle, event);
    });
  }

  // The status line is what every state push rewrites; it is known to the
  // push before the icon stands, as the menu is built before the icon.
  *handle.tray_status->lock() = std::string(kStatusItem);
  TrayOptions tray;
  tray.id = kTrayId;
  tray.menu = tray_menu();
  tray.tooltip = "Vorlix Remote";
  tray.menu_on_left_click = false;
  tray.on_menu = [handle](const std::string& id) mutable { on_tray_menu_event(handle, id); };
  tray.on_icon = [handle](const TrayIconEvent& event) mutable {
    on_tray_icon_event(handle, event);
  };
  if (auto error = shell.build_tray(tray)) return error;

  // The keep-awake thread receives only the inner state, the os and the clock, not the whole
  // handle.
  handle.spawn([inner = handle.app.inner, os = handle.os, clock = handle.clock] {
    keep_awake_loop(inner, *os, *clock);
  });
  handle.spawn([handle] { resend_loop(handle); });

  // The host window comes last, after the tray and both threads are running.
  create_host_window(handle);
  return std::nullopt;
}

bool allow_main_navigation(const ParsedUrl& url) {
  // The program's own scheme and about: pages always pass, as does any URL without a host.
  if (url.scheme == kAppScheme || url.scheme == "about") return true;
  if (url.host.empty()) return true;
  // A plain suffix test: "localhost", "app.localhost" and "mylocalhost" pass,
  // "localhost.example" and 127.0.0.1 do not.
  return url.host.ends_with("localhost");
}

bool on_main_window_event(AppHandle& handle, WindowEvent event) {
  // Every other event, render_process_gone included, returns false, so the shell reacts as it
  // normally would.
  if (event != WindowEvent::close_requested) return false;
  handle.shell->hide_window(kMainLabel);  // closing only hides; a failure changes nothing
  return true;
}

void on_second_instance(AppHandle& handle, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  show_main_window(handle);
}

void show_main_window(AppHandle& handle) {
  Shell& shell = *handle.shell;
  // Without a main window, showing does nothing.
  if (!shell.has_window(kMainLabel)) return;
  // Each step runs whatever the one before it reported.
  shell.show_window(kMainLabel);
  shell.unminimize_window(kMainLabel);
  shell.focus_window(kMainLabel);
}

void on_tray_menu_event(AppHandle& handle, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(handle);
  } else if (item_id == "site") {
    open_site(handle);
  } else if (item_id == "quit") {
    stop_host(handle);
    handle.shell->exit(0);
  }
}

void on_tray_icon_event(AppHandle& handle, const TrayIconEvent& event) {
  // Only the release of a left click shows the window. Presses, double clicks and other buttons do
  // nothing here.
  if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left &&
      event.state == ButtonState::up) {
    show_main_window(handle);
  }
}

}  // namespace vorlix
