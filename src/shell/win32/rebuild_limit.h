#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace vorlix {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// A browser process that keeps dying is not started again and again: the web
// views are rebuilt at most three times within any one minute.
class RebuildLimit {
 public:
  explicit RebuildLimit(SteadyClock now = std::chrono::steady_clock::now);

  // Counts a rebuild that starts now; false, counting nothing, where it would
  // be one too many.
  bool take();
  // Why take() refused.
  static std::string why_refused();

 private:
  SteadyClock now_;
  std::deque<std::chrono::steady_clock::time_point> recent_;
};

}  // namespace vorlix
