#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix {

// One captured frame: w × h pixels, 4 bytes each (blue, green, red, unused),
// rows top to bottom without gaps.
struct Frame {
  std::vector<std::uint8_t> pixels;
  int w = 0;
  int h = 0;
  // frame_hash(pixels), when the screen sampled it while the rows were still
  // in cache; reading a finished frame back costs far more.
  std::optional<std::uint64_t> hash;
};

// The primary screen, scaled to the frame size of a quality level (see
// capture.h: frame_geometry, cursor_size, cursor_position) with the cursor
// drawn in. nullopt when the screen cannot be read.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::optional<Frame> grab_screen(int quality_level) = 0;
  // Takes a frame back once its pixels are no longer needed, so that a later
  // grab can reuse the memory instead of faulting in megabytes of fresh pages
  // every frame. Backends may ignore it.
  virtual void recycle(Frame&& frame) { (void)frame; }
  // No phone is watching any more: what is kept only to make the next frame
  // sooner may go. Backends may ignore it.
  virtual void release() {}
};

}  // namespace vorlix
