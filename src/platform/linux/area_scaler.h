#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlix {

// Resizes 4-byte pixels by area averaging: each output pixel is the mean of
// the source area it covers, each of the four bytes on its own. Works in
// integers, two passes (rows, then columns); the tables depend only on the
// sizes, so one scaler is kept while the sizes stay.
class AreaScaler {
 public:
  AreaScaler(int src_w, int src_h, int dst_w, int dst_h);

  int src_w() const { return src_w_; }
  int src_h() const { return src_h_; }
  int dst_w() const { return dst_w_; }
  int dst_h() const { return dst_h_; }

  // src: src_h rows of src_stride bytes; dst: dst_h rows of dst_w × 4 bytes.
  void scale(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst);

 private:
  // For each output position: the first source index and `taps` weights
  // (fixed point, summing to exactly 1 << kWeightBits).
  struct Taps {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::uint32_t> weights;
  };
  static constexpr int kWeightBits = 14;
  static Taps make_taps(int src, int dst);

  int src_w_, src_h_, dst_w_, dst_h_;
  Taps columns_;
  Taps rows_;
  std::vector<std::uint32_t> row_sum_;   // one source-wide row, 4 bytes a pixel
  std::vector<std::uint16_t> row_mean_;  // the same, reduced to 16 bits
};

}  // namespace vorlix
