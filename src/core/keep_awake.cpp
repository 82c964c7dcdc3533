/*
 * Keeps the PC awake: each pass copies the client count and the awake setting under the lock, then
 * makes the one-shot keep-awake call with the lock released.
 */
#include "core/keep_awake.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/os.h"

namespace vorlix {

void keep_awake_pass(Locked<AppInner>& inner, Os& os) {
  std::uint64_t clients = 0;
  std::optional<bool> awake;
  {
    auto guard = inner.lock();
    clients = guard->clients;
    awake = guard->settings.awake;
  }
  if (clients > 0) {
    os.keep_awake(true);
  } else if (awake.value_or(true)) {
    os.keep_awake(false);
  }
}

void keep_awake_loop(std::shared_ptr<Locked<AppInner>> inner, Os& os, Clock& clock) {
  for (;;) {
    keep_awake_pass(*inner, os);
    clock.sleep_for(std::chrono::seconds(20));
  }
}

}  // namespace vorlix
