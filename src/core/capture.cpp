#include "core/capture.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base64.h"
#include "core/frame_codec.h"
#include "core/host_bridge.h"
#include "core/round_saturate.h"
#include "core/screen.h"

namespace vorlix {

int quality_level(std::string_view quality) {
  if (quality == "low") return 0;
  if (quality == "high") return 2;
  return 1;
}

int quality_target_width(int level) {
  constexpr int kWidths[] = {1100, 1600, 2200};
  return kWidths[std::clamp(level, 0, 2)];
}

int jpeg_quality(int level) { return 45 + 15 * level; }

std::chrono::milliseconds frame_period(int level) {
  return std::chrono::milliseconds(1000 / (10 + 5 * level));
}

FrameGeometry frame_geometry(int sw, int sh, int level) {
  const double s = std::min(static_cast<double>(quality_target_width(level)) / sw, 1.0);
  // Each minimum applies by itself: a very wide screen is stretched vertically.
  return FrameGeometry{std::max(round_saturate32(sw * s), 320),
                       std::max(round_saturate32(sh * s), 200), s};
}

CursorPlacement cursor_placement(int cursor_x, int cursor_y, int hotspot_x, int hotspot_y,
                                 int system_cx, int system_cy, double s) {
  // In double the differences cannot overflow, and every int32 is exact.
  const double dx = static_cast<double>(cursor_x) - hotspot_x;
  const double dy = static_cast<double>(cursor_y) - hotspot_y;
  return CursorPlacement{round_saturate32(dx * s), round_saturate32(dy * s),
                         std::max(round_saturate32(system_cx * s), 14),
                         std::max(round_saturate32(system_cy * s), 14)};
}

namespace {

constexpr std::uint64_t kHashBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kHashPrime = 0x100000001b3ULL;

}  // namespace

std::uint64_t frame_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = kHashBasis;
  for (std::size_t o = 0; o + 4 <= bytes.size(); o += kFrameHashStride) {
    h ^= frame_hash_word(&bytes[o]);
    h *= kHashPrime;
  }
  return h;
}

std::uint64_t frame_hash_words(std::span<const std::uint32_t> words) {
  std::uint64_t h = kHashBasis;
  for (const std::uint32_t word : words) {
    h ^= word;
    h *= kHashPrime;
  }
  return h;
}

void start_capture(AppHandle& handle) {
  const std::uint64_t my_generation = handle.app.capture_generation->fetch_add(1) + 1;
  handle.spawn([copy = handle, my_generation] { capture_loop(copy, my_generation); });
}

namespace {

std::string frame_script(const std::string& base64) {
  std::string script;
  script.reserve(base64.size() + 12);
  script += "H.frame('";
  script += base64;
  script += "')";
  return script;
}

// The newest frame that this thread encoded.
struct Encoded {
  std::uint64_t hash = 0;
  int w = 0;
  int h = 0;
  int level = 0;
};

// One frame from grab to push. False when the screen could not be read or the
// frame could not be encoded; an unchanged frame is a success.
bool capture_frame(AppHandle& handle, int level, std::optional<Encoded>& encoded) {
  // Rows are encoded while the screen still makes the later ones.
  StreamingFrameEncoder streaming(level);
  std::optional<Frame> frame = handle.screen->grab_screen_rows(level, streaming);
  if (!frame) return false;
  const std::uint64_t hash = frame->hash ? *frame->hash : frame_hash(frame->pixels);
  std::optional<std::vector<std::uint8_t>> jpeg = streaming.finish(*frame);
  if (jpeg) encoded = Encoded{hash, frame->w, frame->h, level};
  // The encoder runs before the change test, so the stored hash always belongs
  // to a frame that encoded. A frame that did not stream, like the one this
  // thread encoded last and whose hash is still the stored one, would encode
  // just as well and push nothing: its encode is spared. Should the stored
  // hash be reset meanwhile (a new phone, a new quality), it is encoded after
  // all.
  const bool same_as_encoded = !jpeg && encoded && encoded->hash == hash &&
                               encoded->w == frame->w && encoded->h == frame->h &&
                               encoded->level == level;
  bool spared = false;
  if (same_as_encoded) {
    auto inner = handle.app.inner->lock();
    spared = inner->last_frame_hash == hash;
  }
  const auto encode = [&] {
    jpeg = encode_frame(frame->pixels, frame->w, frame->h, level);
    if (jpeg) encoded = Encoded{hash, frame->w, frame->h, level};
    return jpeg.has_value();
  };
  if (!jpeg && !spared && !encode()) {
    handle.screen->recycle(std::move(*frame));
    return false;
  }

  std::uint64_t old_hash = 0;
  {
    auto inner = handle.app.inner->lock();
    old_hash = std::exchange(inner->last_frame_hash, hash);
  }
  // The very same frame encoded before; should it fail now, the hash goes
  // back as if it had failed before the change test.
  const bool failed = hash != old_hash && !jpeg && !encode();
  handle.screen->recycle(std::move(*frame));  // the pixels are not needed past the encoder
  if (failed) {
    auto inner = handle.app.inner->lock();
    if (inner->last_frame_hash == hash) inner->last_frame_hash = old_hash;
    return false;
  }
  if (hash == old_hash) return true;

  auto base64 = std::make_shared<const std::string>(base64_standard(*jpeg));
  jpeg.reset();
  {
    auto inner = handle.app.inner->lock();
    inner->last_frame = base64;
    inner->last_push_at = handle.clock->now();
  }
  eval_in_host(handle, frame_script(*base64));
  return true;
}

}  // namespace

void capture_loop(AppHandle handle, std::uint64_t my_generation) {
  const auto& generation = *handle.app.capture_generation;
  if (generation.load() != my_generation) return;
  std::optional<Encoded> encoded;
  for (;;) {
    int level = 1;
    std::uint64_t clients = 0;
    {
      auto inner = handle.app.inner->lock();
      level = quality_level(inner->settings.quality);
      clients = inner->clients;
    }
    if (clients == 0) {
      handle.screen->release();
      return;
    }

    const Clock::time_point t0 = handle.clock->now();
    if (!capture_frame(handle, level, encoded)) {
      auto inner = handle.app.inner->lock();
      if (inner->error.empty()) inner->error = kCaptureErrorText;
    }

    // A late frame is followed at once by the next; no catching up.
    const Clock::duration elapsed = handle.clock->now() - t0;
    const Clock::duration period = frame_period(level);
    if (elapsed < period) handle.clock->sleep_for(period - elapsed);

    // Only here: a thread made stale mid-frame still pushes that frame.
    if (generation.load() != my_generation) return;
  }
}

void resend_pass(AppHandle& handle) {
  std::shared_ptr<const std::string> frame;
  {
    auto inner = handle.app.inner->lock();
    if (inner->clients == 0) return;
    const Clock::time_point now = handle.clock->now();
    if (now - inner->last_push_at <= std::chrono::seconds(1)) return;
    // Set even without a frame, so a re-push comes at most once a second.
    inner->last_push_at = now;
    frame = inner->last_frame;
  }
  if (frame) eval_in_host(handle, frame_script(*frame));
}

void resend_loop(AppHandle handle) {
  for (;;) {
    handle.clock->sleep_for(std::chrono::seconds(1));
    resend_pass(handle);
  }
}

}  // namespace vorlix
