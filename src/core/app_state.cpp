#include "core/app_state.h"

#include <system_error>
#include <thread>

#include "core/fatal.h"

namespace vorlix {

App App::create(Settings settings, Clock::time_point last_push_at) {
  AppInner inner;
  inner.settings = std::move(settings);
  inner.last_push_at = last_push_at;
  return App{std::make_shared<Locked<AppInner>>(std::move(inner)),
             std::make_shared<std::atomic<std::uint64_t>>(0),
             std::make_shared<Locked<bool>>(false)};
}

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal_end("failed to spawn thread: " + std::string(e.what()));
  }
}

}  // namespace vorlix
