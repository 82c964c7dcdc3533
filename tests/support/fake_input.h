#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/input_sink.h"

namespace vorlix {

// Records every send_input call as one list; metrics, cursor and dpi are
// whatever the test sets (a single 1920 × 1080 monitor at 96 dpi by default).
class FakeInput : public InputSink {
 public:
  std::vector<std::vector<InputRecord>> calls;
  ScreenMetrics screen{1920, 1080, 0, 0, 1920, 1080};
  Point cursor{};
  bool cursor_fails = false;
  unsigned system_dpi = 96;
  // Runs inside every send_input call: lets a test check which locks are
  // held while input is injected.
  std::function<void()> on_send;

  void send_input(std::span<const InputRecord> records) override {
    if (on_send) on_send();
    calls.emplace_back(records.begin(), records.end());
  }
  ScreenMetrics metrics() override { return screen; }
  bool cursor_pos(Point& out) override {
    if (cursor_fails) {
      out = Point{-7, -7};  // garbage: the caller must not use it
      return false;
    }
    out = cursor;
    return true;
  }
  unsigned dpi() override { return system_dpi; }
};

}  // namespace vorlix
