#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlix {

// Resizes 4-byte pixels by area averaging: each output pixel is the mean of
// the source area it covers, each of the four bytes on its own. Two integer
// passes per output row (the covered rows, then the covered columns) with
// 8-bit weights that sum to exactly one, so flat areas keep their exact
// value; elsewhere the result is within a level or two of the exact mean.
// The tables depend only on the sizes: keep one scaler while they stay.
class AreaScaler {
 public:
  // vector_units false: the plain loops, which give the same bytes (for tests).
  AreaScaler(int src_w, int src_h, int dst_w, int dst_h, bool vector_units = true);

  int src_w() const { return src_w_; }
  int src_h() const { return src_h_; }
  int dst_w() const { return dst_w_; }
  int dst_h() const { return dst_h_; }

  // src: src_h rows of src_stride bytes. Replaces out with dst_h rows of
  // dst_w × 4 bytes, without gaps; out's memory is reused where it suffices.
  void scale(const std::uint8_t* src, std::size_t src_stride, std::vector<std::uint8_t>& out);

  // Output rows [y_begin, y_end) only, row y at dst + (y - y_begin) × dst_w × 4,
  // so that several threads can each take a band, each with its own scratch
  // (any vector; sized on first use).
  void scale_rows(const std::uint8_t* src, std::size_t src_stride, int y_begin, int y_end,
                  std::uint8_t* dst, std::vector<std::uint8_t>& scratch) const;

  // One source row of the row pass and its weight.
  struct RowTap {
    const std::uint8_t* row;
    unsigned weight;
  };
  static constexpr int kMaxRowTaps = 32;

  // The column pass for shrinking by at most two, in groups of four output
  // pixels: two neighbours share a 16-byte window of sources, so one byte
  // shuffle lines up the pairs of sources that one multiply-add weighs.
  struct PairPlan {
    int pairs = 0;  // source pairs per output pixel; 0: the plan does not apply
    int groups = 0;
    std::vector<int> first;              // per group: first source pixel of each half
    std::vector<std::uint8_t> layout;    // per group: which shuffle (see shuffles)
    std::vector<std::uint8_t> weights;   // per group and pair: 32 bytes
    std::vector<std::uint8_t> shuffles;  // 9 × 32 bytes: one per pair of neighbour offsets
  };

 private:
  struct Kernels {
    void (*rows)(const RowTap* taps, int count, std::size_t bytes, std::uint8_t* dst);
    void (*columns)(const std::uint8_t* row, const int* first, const std::uint16_t* weights,
                    int width, int dst_w, std::uint8_t* out);
    // Null where the CPU has no use for the plan.
    void (*pair_columns)(const std::uint8_t* row, const PairPlan& plan, std::uint8_t* out);
  };
  static Kernels pick_kernels(bool vector_units);

  // Per output position: the first source index and `width` weights (zero
  // where a position covers fewer sources than the widest one).
  struct Taps {
    int width = 1;
    std::vector<int> first;
    std::vector<std::uint16_t> weights;
  };
  // Columns are read four sources at a time: their width is a multiple of 4
  // and every window lies inside a row of `max(src, width)` pixels.
  static Taps make_taps(int src, int dst, bool columns);
  static PairPlan make_pair_plan(const Taps& columns, int dst);

  // scratch = the weighted sum of the source rows that output row y covers.
  void shrink_rows(const std::uint8_t* src, std::size_t src_stride, int y,
                   std::uint8_t* scratch) const;
  void shrink_columns(const std::uint8_t* row, std::uint8_t* out) const;

  int src_w_, src_h_, dst_w_, dst_h_;
  Taps columns_;
  Taps rows_;
  Kernels kernels_;
  PairPlan pair_plan_;
  std::vector<std::uint16_t> column_weights_;  // each column weight once per byte of a pixel
  std::size_t scratch_bytes_ = 0;      // a source row, padded for the widest read past its end
  std::vector<std::uint8_t> scratch_;  // scale()'s own
};

}  // namespace vorlix
