#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/screen.h"

namespace vorlix::testing {

// A Screen that hands out prepared frames. Each grab takes the next entry of
// `results` (nullopt: the screen cannot be read); once they are used up, it
// repeats `fallback`. `on_grab` runs inside every grab, so a test can let
// time pass or change the state while a frame is in hand.
class FakeScreen : public Screen {
 public:
  std::deque<std::optional<Frame>> results;
  std::optional<Frame> fallback;
  std::function<void(int grab_number)> on_grab;  // 1-based
  bool stream_rows = false;  // grab_screen_rows hands each frame's rows over in bands

  std::optional<Frame> grab_screen_rows(int quality_level, FrameRowSink& sink) override {
    std::optional<Frame> frame = grab_screen(quality_level);
    if (stream_rows && frame && frame->w > 0 && frame->h > 0) {
      sink.begin(frame->w, frame->h);
      const std::size_t row_bytes = static_cast<std::size_t>(frame->w) * 4;
      for (int y = 0; y < frame->h; y += 16) {
        sink.rows(frame->pixels.data() + y * row_bytes, y, std::min(y + 16, frame->h));
      }
    }
    return frame;
  }

  std::optional<Frame> grab_screen(int quality_level) override {
    std::optional<Frame> result;
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      levels_.push_back(quality_level);
      number = static_cast<int>(levels_.size());
      if (results.empty()) {
        result = fallback;
      } else {
        result = std::move(results.front());
        results.pop_front();
      }
    }
    if (on_grab) on_grab(number);
    return result;
  }

  void recycle(Frame&& frame) override {
    std::lock_guard lock(mutex_);
    recycled_.push_back(std::move(frame));
  }

  void release() override {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  int releases() {
    std::lock_guard lock(mutex_);
    return releases_;
  }

  // The quality level of each grab so far.
  std::vector<int> levels() {
    std::lock_guard lock(mutex_);
    return levels_;
  }
  // The frames handed back, in order.
  std::vector<Frame> recycled() {
    std::lock_guard lock(mutex_);
    return recycled_;
  }

  // A w × h frame of one colour; `x` fills the byte that carries no colour.
  static Frame solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                     std::uint8_t x = 0) {
    Frame frame;
    frame.w = w;
    frame.h = h;
    frame.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
      frame.pixels[i] = b;
      frame.pixels[i + 1] = g;
      frame.pixels[i + 2] = r;
      frame.pixels[i + 3] = x;
    }
    return frame;
  }

 private:
  std::mutex mutex_;
  std::vector<int> levels_;
  std::vector<Frame> recycled_;
  int releases_ = 0;
};

}  // namespace vorlix::testing
