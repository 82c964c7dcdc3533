#include "platform/linux/area_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlix {

AreaScaler::Taps AreaScaler::make_taps(int src, int dst) {
  const double ratio = static_cast<double>(src) / dst;
  struct Span {
    int first = 0;
    std::vector<double> weights;
  };
  std::vector<Span> spans(static_cast<std::size_t>(dst));
  int taps = 1;
  for (int j = 0; j < dst; ++j) {
    const double a = j * ratio;
    const double b = (j + 1) * ratio;
    const int first = std::clamp(static_cast<int>(std::floor(a)), 0, src - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, src - 1);
    Span& span = spans[static_cast<std::size_t>(j)];
    span.first = first;
    for (int i = first; i <= last; ++i) {
      const double overlap = std::min<double>(i + 1, b) - std::max<double>(i, a);
      span.weights.push_back(std::max(overlap, 0.0) / ratio);
    }
    taps = std::max(taps, last - first + 1);
  }

  Taps result;
  result.taps = taps;
  result.first.resize(static_cast<std::size_t>(dst));
  result.weights.assign(static_cast<std::size_t>(dst) * taps, 0);
  constexpr std::int64_t kOne = std::int64_t{1} << kWeightBits;
  for (int j = 0; j < dst; ++j) {
    const Span& span = spans[static_cast<std::size_t>(j)];
    // Padded spans must not reach past the last source pixel: move the
    // window left and the weights right instead.
    const int first = std::min(span.first, src - taps);
    const int offset = span.first - first;
    std::uint32_t* w = &result.weights[static_cast<std::size_t>(j) * taps + offset];
    std::int64_t sum = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      w[k] = static_cast<std::uint32_t>(std::llround(span.weights[k] * kOne));
      sum += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    // Exactly one in sum, so a flat area keeps its exact value.
    w[largest] = static_cast<std::uint32_t>(w[largest] + (kOne - sum));
    result.first[static_cast<std::size_t>(j)] = first;
  }
  return result;
}

AreaScaler::AreaScaler(int src_w, int src_h, int dst_w, int dst_h)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(dst_w),
      dst_h_(dst_h),
      columns_(make_taps(src_w, dst_w)),
      rows_(make_taps(src_h, dst_h)),
      row_sum_(static_cast<std::size_t>(src_w) * 4),
      row_mean_(static_cast<std::size_t>(src_w) * 4) {}

void AreaScaler::scale(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst) {
  const std::size_t src_bytes = static_cast<std::size_t>(src_w_) * 4;
  const std::size_t dst_bytes = static_cast<std::size_t>(dst_w_) * 4;
  if (src_w_ == dst_w_ && src_h_ == dst_h_) {
    for (int y = 0; y < dst_h_; ++y) {
      std::memcpy(dst + y * dst_bytes, src + y * src_stride, dst_bytes);
    }
    return;
  }

  std::uint32_t* sum = row_sum_.data();
  std::uint16_t* mean = row_mean_.data();
  const int row_taps = rows_.taps;
  const int column_taps = columns_.taps;
  // The row pass keeps 8 more bits than a byte: at most 255 << 8 fits 16 bits.
  constexpr int kMeanShift = kWeightBits - 8;
  constexpr std::uint32_t kOutShift = kWeightBits + 8;

  for (int y = 0; y < dst_h_; ++y) {
    const std::uint32_t* wy = &rows_.weights[static_cast<std::size_t>(y) * row_taps];
    const std::uint8_t* row = src + static_cast<std::size_t>(rows_.first[y]) * src_stride;
    for (std::size_t i = 0; i < src_bytes; ++i) sum[i] = wy[0] * row[i];
    // Later rows are added only where they carry weight (padding taps are 0).
    for (int k = 1; k < row_taps; ++k) {
      if (wy[k] == 0) continue;
      const std::uint32_t w = wy[k];
      const std::uint8_t* r = row + static_cast<std::size_t>(k) * src_stride;
      for (std::size_t i = 0; i < src_bytes; ++i) sum[i] += w * r[i];
    }
    for (std::size_t i = 0; i < src_bytes; ++i) {
      mean[i] = static_cast<std::uint16_t>((sum[i] + (1u << (kMeanShift - 1))) >> kMeanShift);
    }

    std::uint8_t* out = dst + static_cast<std::size_t>(y) * dst_bytes;
    for (int x = 0; x < dst_w_; ++x) {
      const std::uint32_t* wx = &columns_.weights[static_cast<std::size_t>(x) * column_taps];
      const std::uint16_t* p = mean + static_cast<std::size_t>(columns_.first[x]) * 4;
      std::uint32_t acc[4] = {1u << (kOutShift - 1), 1u << (kOutShift - 1), 1u << (kOutShift - 1),
                              1u << (kOutShift - 1)};
      for (int k = 0; k < column_taps; ++k) {
        for (int c = 0; c < 4; ++c) acc[c] += wx[k] * p[k * 4 + c];
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<std::uint8_t>(acc[c] >> kOutShift);
    }
  }
}

}  // namespace vorlix
