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

// Takes a frame's rows as a screen finishes them, so that their encoding
// overlaps the rest of the grab.
class FrameRowSink {
 public:
  virtual ~FrameRowSink() = default;
  // A frame of w × h begins; rows given before are void.
  virtual void begin(int w, int h) = 0;
  // Rows [y_begin, y_end) as they will stand in the frame, cursor drawn in,
  // one after the other from `rows`; given top to bottom.
  virtual void rows(const std::uint8_t* rows, int y_begin, int y_end) = 0;
};

// The primary screen, scaled to the frame size of a quality level (see
// capture.h: frame_geometry, cursor_size, cursor_position) with the cursor
// drawn in. nullopt when the screen cannot be read.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::optional<Frame> grab_screen(int quality_level) = 0;
  // The same, also handing the frame's rows to `sink` on the way. A frame may
  // come without its rows passing through the sink (a backend that does not
  // stream, or a frame made again from a still screen).
  virtual std::optional<Frame> grab_screen_rows(int quality_level, FrameRowSink& sink) {
    (void)sink;
    return grab_screen(quality_level);
  }
  // Takes a frame back once its pixels are no longer needed, so that a later
  // grab can reuse the memory instead of faulting in megabytes of fresh pages
  // every frame. Backends may ignore it.
  virtual void recycle(Frame&& frame) { (void)frame; }
  // No phone is watching any more: what is kept only to make the next frame
  // sooner may go. Backends may ignore it.
  virtual void release() {}
};

}  // namespace vorlix
