#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/screen.h"

namespace vorlix {

// Baseline JFIF 1.02, 4:2:0, Annex K tables at the level's quality, standard
// Huffman tables. Input is BGRX, rows top to bottom. nullopt on an encoder error.
std::optional<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> pixels, int w,
                                                      int h, int level);

// The same encoding, fed row by row as the rows become ready. Any error, and
// rows beyond the frame, end the frame: later calls fail until a new start.
class JpegRowEncoder {
 public:
  explicit JpegRowEncoder(int level);
  ~JpegRowEncoder();
  JpegRowEncoder(const JpegRowEncoder&) = delete;
  JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;

  // A new frame of w × h; one in progress is dropped.
  bool start(int w, int h);
  // The next `count` rows, w × 4 bytes each, one after the other.
  bool write(const std::uint8_t* rows, int count);
  // The JPEG once every row is written; nullopt otherwise.
  std::optional<std::vector<std::uint8_t>> finish();

 private:
  struct State;
  int level_;
  std::unique_ptr<State> state_;
};

// A sink that encodes the rows a screen hands over while it grabs.
class StreamingFrameEncoder final : public FrameRowSink {
 public:
  explicit StreamingFrameEncoder(int level) : encoder_(level) {}
  void begin(int w, int h) override;
  void rows(const std::uint8_t* rows, int y_begin, int y_end) override;
  // The JPEG of `frame` when all of its rows came through in order; else nullopt.
  std::optional<std::vector<std::uint8_t>> finish(const Frame& frame);

 private:
  JpegRowEncoder encoder_;
  int w_ = 0;
  int h_ = 0;
  int next_row_ = 0;
  bool good_ = false;
};

}  // namespace vorlix
