#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"

namespace vorlix::testing {

// Thrown by FakeClock::sleep_for to end an endless loop under test.
struct StopLoop {};

// Time that moves only when told: sleep_for advances it by the slept time and
// records the sleep. stop_after_sleeps ends a loop by throwing StopLoop from
// the N-th sleep (after recording it); on_sleep runs at every sleep (before a
// stop), so a test can change the world between passes.
class FakeClock : public Clock {
 public:
  std::optional<std::size_t> stop_after_sleeps;
  std::function<void(std::size_t sleep_number)> on_sleep;  // 1-based

  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(duration d) override {
    std::size_t count;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(d);
      now_ += d;
      count = sleeps_.size();
    }
    if (on_sleep) on_sleep(count);
    if (stop_after_sleeps && count >= *stop_after_sleeps) throw StopLoop{};
  }

  void advance(duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  std::vector<duration> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  // Far from zero, so that "time_point{}" never equals a real reading.
  time_point now_ = time_point{} + std::chrono::hours(1000);
  std::vector<duration> sleeps_;
};

}  // namespace vorlix::testing
