/*
 * Counts rebuilds in a sliding one-minute window of kept start times.
 */
#include "shell/win32/rebuild_limit.h"

#include <cstddef>
#include <utility>

namespace vorlix {

namespace {

constexpr std::size_t kRebuildsInWindow = 3;
constexpr auto kWindow = std::chrono::minutes(1);

}  // namespace

RebuildLimit::RebuildLimit(SteadyClock now) : now_(std::move(now)) {}

bool RebuildLimit::take() {
  const auto now = now_();
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  if (recent_.size() >= kRebuildsInWindow) return false;
  recent_.push_back(now);
  return true;
}

std::string RebuildLimit::why_refused() {
  return "the browser process ended " + std::to_string(kRebuildsInWindow + 1) +
         " times within a minute";
}

}  // namespace vorlix
