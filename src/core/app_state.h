#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/locked.h"
#include "core/settings.h"

namespace vorlix {

class Os;
class Shell;
class Screen;
class InputSink;

// Everything that handlers and threads share, behind one lock.
struct AppInner {
  Settings settings;
  std::vector<std::string> names;
  std::string error;
  Clock::time_point last_push_at{};
  std::string status = "starting";  // "starting", "online", "offline"
  std::uint64_t clients = 0;
  std::shared_ptr<const std::string> last_frame;  // base64 JPEG
  std::uint64_t last_frame_hash = 0;
  bool host_ready = false;
};

// The managed application state: three shared handles. Copies share the data.
struct App {
  std::shared_ptr<Locked<AppInner>> inner;
  std::shared_ptr<std::atomic<std::uint64_t>> capture_generation;
  std::shared_ptr<Locked<bool>> mouse_down;

  static App create(Settings settings, Clock::time_point last_push_at);
};

// The tray menu's "status" item, once the set-up step has built it.
using TrayStatus = Locked<std::optional<std::string>>;

// What the core reaches the world through: the state and the platform
// services. Cheap to copy; threads take their own copy. The services outlive
// every thread (they live for the process).
struct AppHandle {
  App app;
  std::shared_ptr<TrayStatus> tray_status;
  Shell* shell = nullptr;
  Os* os = nullptr;
  Screen* screen = nullptr;
  InputSink* input = nullptr;
  Clock* clock = nullptr;
  // Starts a detached thread; a failure to start is a fatal end.
  std::function<void(std::function<void()>)> spawn;
};

// std::thread, detached; fatal end when the thread cannot start.
void spawn_detached(std::function<void()> body);

}  // namespace vorlix
