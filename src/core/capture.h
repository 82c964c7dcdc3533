#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/app_state.h"

namespace vorlix {

inline constexpr std::string_view kCaptureErrorText =
    "Bildschirmaufnahme gerade nicht möglich (z. B. Sperrbildschirm).";

// "low" 0, "high" 2, anything else 1.
int quality_level(std::string_view quality);
int quality_target_width(int level);                // 1100, 1600, 2200
int jpeg_quality(int level);                        // 45, 60, 75
std::chrono::milliseconds frame_period(int level);  // 100, 66, 50

// Frame size for a screen of sw × sh at a level: factor s = min(target/sw, 1),
// w and h rounded, at least 320 × 200 each.
struct FrameGeometry {
  int w = 0;
  int h = 0;
  double s = 1.0;
};
FrameGeometry frame_geometry(int sw, int sh, int level);
// The cursor drawn into a frame: the system cursor size scaled by s, at least
// 14 × 14; position of its top-left corner in frame pixels.
struct CursorPlacement {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};
CursorPlacement cursor_placement(int cursor_x, int cursor_y, int hotspot_x, int hotspot_y,
                                 int system_cx, int system_cy, double s);

// FNV-1a-style hash of one 32-bit word every 148 bytes.
std::uint64_t frame_hash(std::span<const std::uint8_t> bytes);
// The same in two steps, for a screen that samples the words while it writes
// the rows: the little-endian word at each multiple of kFrameHashStride that
// fits whole, then the hash of those words in order.
inline constexpr std::size_t kFrameHashStride = 148;
inline std::uint32_t frame_hash_word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint64_t frame_hash_words(std::span<const std::uint32_t> words);

// New capture generation and its detached thread; never waits.
void start_capture(AppHandle& handle);
void capture_loop(AppHandle handle, std::uint64_t my_generation);
// One pass of the frame keep-alive thread (after its one-second sleep).
void resend_pass(AppHandle& handle);
[[noreturn]] void resend_loop(AppHandle handle);

}  // namespace vorlix
