#include "platform/linux/area_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorlix {

namespace {

constexpr int kOne = 256;  // weights are 8-bit fractions: 255 × 256 still fits 16 bits

// Each kernel gives the same bytes; they differ only in how many lanes they
// work on at once.

void rows_plain(const AreaScaler::RowTap* taps, int count, std::size_t bytes, std::uint8_t* dst) {
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned sum = kOne / 2;
    for (int t = 0; t < count; ++t) sum += taps[t].weight * taps[t].row[i];
    dst[i] = static_cast<std::uint8_t>(sum >> 8);
  }
}

void columns_plain(const std::uint8_t* row, const int* first, const std::uint16_t* weights,
                   int width, int dst_w, std::uint8_t* out) {
  for (int x = 0; x < dst_w; ++x) {
    const std::uint8_t* p = row + static_cast<std::size_t>(first[x]) * 4;
    const std::uint16_t* w = weights + static_cast<std::size_t>(x) * width * 4;
    for (int c = 0; c < 4; ++c) {
      unsigned sum = kOne / 2;
      for (int k = 0; k < width; ++k) sum += w[k * 4 + c] * p[k * 4 + c];
      out[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint8_t>(sum >> 8);
    }
  }
}

#if defined(__x86_64__)

void rows_sse2(const AreaScaler::RowTap* taps, int count, std::size_t bytes, std::uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(kOne / 2);
  __m128i weight[AreaScaler::kMaxRowTaps];
  for (int t = 0; t < count; ++t) weight[t] = _mm_set1_epi16(static_cast<short>(taps[t].weight));
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i lo = half;
    __m128i hi = half;
    for (int t = 0; t < count; ++t) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t].row + i));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), weight[t]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), weight[t]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
  AreaScaler::RowTap rest[AreaScaler::kMaxRowTaps];
  for (int t = 0; t < count; ++t) rest[t] = {taps[t].row + i, taps[t].weight};
  rows_plain(rest, count, bytes - i, dst + i);
}

// Sixteen bytes are four neighbouring pixels; with the weights laid out per
// byte, two multiplies cover them. The sum's two halves are the pixel's four
// bytes twice over (even and odd taps) and are added last.
inline __m128i column_sums_sse2(const std::uint8_t* p, const std::uint16_t* w, int width) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (int g = 0; g < width; g += 4, p += 16, w += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), w01));
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), w23));
  }
  return _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
}

void columns_sse2(const std::uint8_t* row, const int* first, const std::uint16_t* weights,
                  int width, int dst_w, std::uint8_t* out) {
  const __m128i half = _mm_set1_epi16(kOne / 2);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  auto sums = [&](int x) {
    return column_sums_sse2(row + static_cast<std::size_t>(first[x]) * 4, weights + x * stride,
                            width);
  };
  int x = 0;
  for (; x + 2 <= dst_w; x += 2) {
    const __m128i both = _mm_unpacklo_epi64(sums(x), sums(x + 1));
    const __m128i bytes = _mm_srli_epi16(_mm_add_epi16(both, half), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4),
                     _mm_packus_epi16(bytes, bytes));
  }
  if (x < dst_w) {
    const __m128i bytes = _mm_srli_epi16(_mm_add_epi16(sums(x), half), 8);
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes));
    std::memcpy(out + static_cast<std::size_t>(x) * 4, &packed, 4);
  }
}

__attribute__((target("avx2"))) void rows_avx2(const AreaScaler::RowTap* taps, int count,
                                               std::size_t bytes, std::uint8_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(kOne / 2);
  __m256i weight[AreaScaler::kMaxRowTaps];
  for (int t = 0; t < count; ++t) {
    weight[t] = _mm256_set1_epi16(static_cast<short>(taps[t].weight));
  }
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i lo = half;
    __m256i hi = half;
    for (int t = 0; t < count; ++t) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[t].row + i));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(px, zero), weight[t]));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(px, zero), weight[t]));
    }
    // Unpack and pack both work within 128-bit lanes, so the order comes back.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  AreaScaler::RowTap rest[AreaScaler::kMaxRowTaps];
  for (int t = 0; t < count; ++t) rest[t] = {taps[t].row + i, taps[t].weight};
  rows_sse2(rest, count, bytes - i, dst + i);
}

// One output pixel: its four neighbouring sources widened to 16 bits fill a
// register, matching the weights as they are laid out, so a group of taps is
// one multiply. The low lane holds taps 0 and 1, the high lane taps 2 and 3.
__attribute__((target("avx2"))) inline __m256i column_products_avx2(const std::uint8_t* p,
                                                                    const std::uint16_t* w,
                                                                    int width) {
  __m256i acc = _mm256_setzero_si256();
  for (int g = 0; g < width; g += 4, p += 16, w += 16) {
    const __m256i px = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    acc = _mm256_add_epi16(
        acc, _mm256_mullo_epi16(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
  }
  return acc;
}

// Two pixels' products summed: pixel a's four bytes in the low lane's low
// half, pixel b's in the high lane's.
__attribute__((target("avx2"))) inline __m256i pair_sums_avx2(__m256i a, __m256i b) {
  const __m256i lanes = _mm256_add_epi16(_mm256_permute2x128_si256(a, b, 0x20),
                                         _mm256_permute2x128_si256(a, b, 0x31));
  return _mm256_add_epi16(lanes, _mm256_srli_si256(lanes, 8));
}

__attribute__((target("avx2"))) void columns_avx2(const std::uint8_t* row, const int* first,
                                                  const std::uint16_t* weights, int width,
                                                  int dst_w, std::uint8_t* out) {
  const __m256i half = _mm256_set1_epi16(kOne / 2);
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  auto sums = [&](int a, int b) __attribute__((target("avx2"))) {
    return pair_sums_avx2(column_products_avx2(row + static_cast<std::size_t>(first[a]) * 4,
                                               weights + a * stride, width),
                          column_products_avx2(row + static_cast<std::size_t>(first[b]) * 4,
                                               weights + b * stride, width));
  };
  int x = 0;
  for (; x + 4 <= dst_w; x += 4) {
    // Lanes hold (x, x + 2) and (x + 1, x + 3); the permute restores the order.
    const __m256i both = _mm256_unpacklo_epi64(sums(x, x + 1), sums(x + 2, x + 3));
    const __m256i bytes = _mm256_srli_epi16(_mm256_add_epi16(both, half), 8);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(bytes, bytes), in_order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4),
                     _mm256_castsi256_si128(packed));
  }
  columns_sse2(row, first + x, weights + x * stride, width, dst_w - x,
               out + static_cast<std::size_t>(x) * 4);
}

#endif

}  // namespace

AreaScaler::Kernels AreaScaler::pick_kernels(bool vector_units) {
#if defined(__x86_64__)
  if (vector_units) {
    if (__builtin_cpu_supports("avx2")) return {rows_avx2, columns_avx2};
    return {rows_sse2, columns_sse2};
  }
#endif
  (void)vector_units;
  return {rows_plain, columns_plain};
}

AreaScaler::Taps AreaScaler::make_taps(int src, int dst, bool columns) {
  const double ratio = static_cast<double>(src) / dst;
  std::vector<int> firsts(static_cast<std::size_t>(dst));
  std::vector<std::vector<double>> spans(static_cast<std::size_t>(dst));
  int widest = 1;
  for (int j = 0; j < dst; ++j) {
    const double a = j * ratio;
    const double b = (j + 1) * ratio;
    const int first = std::clamp(static_cast<int>(std::floor(a)), 0, src - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, src - 1);
    for (int i = first; i <= last; ++i) {
      const double overlap = std::min<double>(i + 1, b) - std::max<double>(i, a);
      spans[static_cast<std::size_t>(j)].push_back(std::max(overlap, 0.0) / ratio);
    }
    firsts[static_cast<std::size_t>(j)] = first;
    widest = std::max(widest, last - first + 1);
  }

  Taps taps;
  taps.width = columns ? (widest + 3) / 4 * 4 : widest;
  const int limit = std::max(src, taps.width);
  taps.first.resize(static_cast<std::size_t>(dst));
  taps.weights.assign(static_cast<std::size_t>(dst) * taps.width, 0);
  for (int j = 0; j < dst; ++j) {
    const std::vector<double>& span = spans[static_cast<std::size_t>(j)];
    int first = firsts[static_cast<std::size_t>(j)];
    // A column window that would run past the row moves left; its weights
    // move right by as much, so they still meet their sources.
    const int shifted = columns ? std::min(first, limit - taps.width) : first;
    std::uint16_t* w = &taps.weights[static_cast<std::size_t>(j) * taps.width + (first - shifted)];
    int sum = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < span.size(); ++k) {
      w[k] = static_cast<std::uint16_t>(std::lround(span[k] * kOne));
      sum += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    w[largest] = static_cast<std::uint16_t>(w[largest] + (kOne - sum));
    taps.first[static_cast<std::size_t>(j)] = shifted;
  }
  return taps;
}

AreaScaler::AreaScaler(int src_w, int src_h, int dst_w, int dst_h, bool vector_units)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(dst_w),
      dst_h_(dst_h),
      columns_(make_taps(src_w, dst_w, true)),
      rows_(make_taps(src_h, dst_h, false)),
      kernels_(pick_kernels(vector_units)) {
  column_weights_.reserve(columns_.weights.size() * 4);
  for (std::uint16_t w : columns_.weights) column_weights_.insert(column_weights_.end(), 4, w);
  row_.assign(static_cast<std::size_t>(std::max(src_w, columns_.width)) * 4, 0);
  out_row_.resize(static_cast<std::size_t>(dst_w) * 4);
}

void AreaScaler::scale(const std::uint8_t* src, std::size_t src_stride,
                       std::vector<std::uint8_t>& out) {
  const std::size_t out_bytes = static_cast<std::size_t>(dst_w_) * 4;
  // Appending rows, rather than sizing first, spares a pass of zeroes over
  // a buffer of several megabytes.
  out.clear();
  out.reserve(out_bytes * static_cast<std::size_t>(dst_h_));
  if (src_w_ == dst_w_ && src_h_ == dst_h_) {
    for (int y = 0; y < dst_h_; ++y) {
      const std::uint8_t* row = src + static_cast<std::size_t>(y) * src_stride;
      out.insert(out.end(), row, row + out_bytes);
    }
    return;
  }
  for (int y = 0; y < dst_h_; ++y) {
    shrink_rows(src, src_stride, y);
    shrink_columns(out_row_.data());
    out.insert(out.end(), out_row_.begin(), out_row_.end());
  }
}

// row_ = the weighted sum of the source rows that output row y covers.
void AreaScaler::shrink_rows(const std::uint8_t* src, std::size_t src_stride, int y) {
  const std::size_t bytes = static_cast<std::size_t>(src_w_) * 4;
  const std::uint16_t* w = &rows_.weights[static_cast<std::size_t>(y) * rows_.width];
  const std::uint8_t* first = src + static_cast<std::size_t>(rows_.first[y]) * src_stride;
  // Only taps with weight are read: a zero tap may lie past the last row.
  RowTap taps[kMaxRowTaps];
  int count = 0;
  bool fits = true;
  for (int k = 0; k < rows_.width; ++k) {
    if (w[k] == 0) continue;
    const std::uint8_t* row = first + static_cast<std::size_t>(k) * src_stride;
    if (w[k] == kOne) {
      std::memcpy(row_.data(), row, bytes);
      return;
    }
    if (count == kMaxRowTaps) {
      fits = false;
      break;
    }
    taps[count++] = RowTap{row, w[k]};
  }
  if (fits) {
    kernels_.rows(taps, count, bytes, row_.data());
    return;
  }
  // More rows per output row than any real screen gives: the plain loop.
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned sum = kOne / 2;
    for (int k = 0; k < rows_.width; ++k) {
      if (w[k] != 0) sum += w[k] * first[static_cast<std::size_t>(k) * src_stride + i];
    }
    row_[i] = static_cast<std::uint8_t>(sum >> 8);
  }
}

void AreaScaler::shrink_columns(std::uint8_t* out) const {
  kernels_.columns(row_.data(), columns_.first.data(), column_weights_.data(), columns_.width,
                   dst_w_, out);
}

}  // namespace vorlix
