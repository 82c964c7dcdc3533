#pragma once

#include <chrono>

namespace vorlix {

// Monotonic time and sleeping, behind a seam so that loops with 1 s and 20 s
// pauses can be tested without waiting.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration d) = 0;
};

Clock& system_clock();

}  // namespace vorlix
