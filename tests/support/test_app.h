#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/settings.h"
#include "support/fake_clock.h"
#include "support/fake_os.h"
#include "support/fake_shell.h"

namespace vorlix::testing {

// A complete, paired record, as start-up leaves it.
inline Settings test_settings() {
  Settings s;
  s.id = "qd-remote-abcdefghijkmnpqrst";
  s.key = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  s.name = "Mein PC";
  s.quality = "mid";
  return s;
}

// An AppHandle over the recording fakes. Spawned thread bodies are kept in
// `spawned` instead of being started; a test may run them itself. Screen and
// input stay null: tests that need them point the handle at their own fakes.
struct TestApp {
  FakeOs os;
  FakeShell shell;
  FakeClock clock;
  std::vector<std::function<void()>> spawned;
  AppHandle handle;

  explicit TestApp(Settings settings = test_settings()) {
    handle.app = App::create(std::move(settings), clock.now());
    handle.tray_status = std::make_shared<TrayStatus>();
    handle.shell = &shell;
    handle.os = &os;
    handle.clock = &clock;
    handle.spawn = [this](std::function<void()> body) { spawned.push_back(std::move(body)); };
  }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // The AppInner, locked for the guard's life.
  Locked<AppInner>::Guard inner() { return handle.app.inner->lock(); }
  // Builds the windows and the tray as set-up would, without the set-up step.
  void open_main_window_and_tray() {
    WindowOptions main;
    main.label = "main";
    shell.build_window(main);
    TrayOptions tray;
    tray.id = "main";
    tray.menu = {{"status", "Verbindet …", false}};
    shell.build_tray(tray);
    *handle.tray_status->lock() = "status";
    shell.calls.clear();
  }

  // What the commands and host messages left behind.
  std::vector<std::string> host_scripts() { return shell.scripts_of("host"); }
  std::size_t pushes() { return shell.scripts_of("main").size(); }
  std::size_t saves() { return os.replaces.size(); }
  std::uint64_t generation() { return handle.app.capture_generation->load(); }
  Settings saved_settings() {
    return parse_settings(os.file(settings_path(os)).value_or("")).value_or(Settings{});
  }

  // A running program: settings window, tray and a host page that has said
  // "ready", with the call log cleared.
  void open_windows_with_ready_host() {
    open_main_window_and_tray();
    WindowOptions host;
    host.label = "host";
    shell.build_window(host);
    shell.calls.clear();
    inner()->host_ready = true;
  }
};

}  // namespace vorlix::testing
