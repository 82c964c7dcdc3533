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

// Pixels less 128 fit signed bytes, so a multiply-add of unsigned weights
// and signed pixels weighs two source rows at once. Two weights of one output
// sum to at most 256, so no pair can overflow; the 128 × 256 taken off comes
// back with the rounding half, and the 16-bit sums wrap to the same bytes as
// the plain loop.
__attribute__((target("avx2"))) void rows_avx2(const AreaScaler::RowTap* taps, int count,
                                               std::size_t bytes, std::uint8_t* dst) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i restore = _mm256_set1_epi16(static_cast<short>(0x8080));
  constexpr int kMaxPairs = (AreaScaler::kMaxRowTaps + 1) / 2;
  __m256i weight[kMaxPairs];
  const std::uint8_t* first[kMaxPairs];
  const std::uint8_t* second[kMaxPairs];
  const int pairs = (count + 1) / 2;
  for (int p = 0; p < pairs; ++p) {
    const AreaScaler::RowTap& a = taps[2 * p];
    // An odd last row pairs with itself at weight 0.
    const AreaScaler::RowTap b = 2 * p + 1 < count ? taps[2 * p + 1] : AreaScaler::RowTap{a.row, 0};
    weight[p] = _mm256_set1_epi16(static_cast<short>(a.weight | b.weight << 8));
    first[p] = a.row;
    second[p] = b.row;
  }
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i lo = restore;
    __m256i hi = restore;
    for (int p = 0; p < pairs; ++p) {
      const __m256i a = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first[p] + i)), flip);
      const __m256i b = _mm256_xor_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second[p] + i)), flip);
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(weight[p], _mm256_unpacklo_epi8(a, b)));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(weight[p], _mm256_unpackhi_epi8(a, b)));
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

// Four output pixels per step, two per 128-bit lane: the lane's window starts
// at its first pixel's first source, the shuffle interleaves each source pair
// byte by byte, and a multiply-add per pair of sources gives 16-bit sums
// (signed pixels as in the row pass).
__attribute__((target("avx2"))) inline __m256i group_sums_avx2(const std::uint8_t* row,
                                                               const AreaScaler::PairPlan& plan,
                                                               int g) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i shuffle = _mm256_loadu_si256(
      reinterpret_cast<const __m256i*>(plan.shuffles.data() + plan.layout[g] * 32u));
  const std::uint8_t* p0 = row + static_cast<std::size_t>(plan.first[2 * g]) * 4;
  const std::uint8_t* p1 = row + static_cast<std::size_t>(plan.first[2 * g + 1]) * 4;
  const std::uint8_t* w = plan.weights.data() + static_cast<std::size_t>(g) * plan.pairs * 32;
  __m256i acc = _mm256_set1_epi16(static_cast<short>(0x8080));
  for (int j = 0; j < plan.pairs; ++j, p0 += 8, p1 += 8, w += 32) {
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
    const __m256i pairs = _mm256_shuffle_epi8(_mm256_xor_si256(window, flip), shuffle);
    acc = _mm256_add_epi16(
        acc, _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), pairs));
  }
  return _mm256_srli_epi16(acc, 8);
}

__attribute__((target("avx2"))) void pair_columns_avx2(const std::uint8_t* row,
                                                       const AreaScaler::PairPlan& plan,
                                                       std::uint8_t* out) {
  // Packing works per lane: quads come out as x, x + 4, x + 2, x + 6.
  constexpr int kInOrder = 0xd8;
  int g = 0;
  for (; g + 2 <= plan.groups; g += 2) {
    const __m256i packed =
        _mm256_packus_epi16(group_sums_avx2(row, plan, g), group_sums_avx2(row, plan, g + 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(g) * 16),
                        _mm256_permute4x64_epi64(packed, kInOrder));
  }
  if (g < plan.groups) {
    const __m256i sums = group_sums_avx2(row, plan, g);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sums, sums), kInOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(g) * 16),
                     _mm256_castsi256_si128(packed));
  }
}

#endif

}  // namespace

AreaScaler::Kernels AreaScaler::pick_kernels(bool vector_units) {
#if defined(__x86_64__)
  if (vector_units) {
    if (__builtin_cpu_supports("avx2")) return {rows_avx2, columns_avx2, pair_columns_avx2};
    return {rows_sse2, columns_sse2, nullptr};
  }
#endif
  (void)vector_units;
  return {rows_plain, columns_plain, nullptr};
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

AreaScaler::PairPlan AreaScaler::make_pair_plan(const Taps& columns, int dst) {
  const int width = columns.width;
  // Per output pixel: its first source with weight and its weights from there.
  std::vector<int> first(static_cast<std::size_t>(dst));
  std::vector<std::vector<std::uint8_t>> weights(static_cast<std::size_t>(dst));
  int widest = 1;
  for (int x = 0; x < dst; ++x) {
    const std::uint16_t* w = &columns.weights[static_cast<std::size_t>(x) * width];
    int lo = width;
    int hi = -1;
    for (int k = 0; k < width; ++k) {
      if (w[k] == 0) continue;
      if (w[k] > 255) return {};  // a source wider than its output: stretching
      lo = std::min(lo, k);
      hi = k;
    }
    first[static_cast<std::size_t>(x)] = columns.first[static_cast<std::size_t>(x)] + lo;
    weights[static_cast<std::size_t>(x)].assign(w + lo, w + hi + 1);
    widest = std::max(widest, hi - lo + 1);
  }

  PairPlan plan;
  plan.pairs = (widest + 1) / 2;
  plan.groups = dst / 4;
  plan.first.resize(static_cast<std::size_t>(plan.groups) * 2);
  plan.layout.resize(static_cast<std::size_t>(plan.groups));
  plan.weights.assign(static_cast<std::size_t>(plan.groups) * plan.pairs * 32, 0);
  for (int g = 0; g < plan.groups; ++g) {
    int layout = 0;
    for (int half = 0; half < 2; ++half) {
      const int x = 4 * g + 2 * half;
      // The neighbour's sources must start within two of the window's start,
      // so that its last pair still lies inside the 16 bytes.
      const int offset =
          first[static_cast<std::size_t>(x + 1)] - first[static_cast<std::size_t>(x)];
      if (offset > 2) return {};
      layout = layout * 3 + offset;
      plan.first[static_cast<std::size_t>(2 * g + half)] = first[static_cast<std::size_t>(x)];
      for (int j = 0; j < plan.pairs; ++j) {
        std::uint8_t* lane = &plan.weights[(static_cast<std::size_t>(g) * plan.pairs + j) * 32 +
                                           static_cast<std::size_t>(half) * 16];
        for (int pixel = 0; pixel < 2; ++pixel) {
          const std::vector<std::uint8_t>& w = weights[static_cast<std::size_t>(x + pixel)];
          for (int k = 0; k < 2; ++k) {
            const std::size_t tap = static_cast<std::size_t>(2 * j + k);
            const std::uint8_t value = tap < w.size() ? w[tap] : 0;
            for (int c = 0; c < 4; ++c) lane[pixel * 8 + c * 2 + k] = value;
          }
        }
      }
    }
    plan.layout[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(layout);
  }
  // Lane bytes: for each of the pixel's four bytes, the byte of its pair's
  // first source, then of the second; the neighbour's sources `offset` later.
  plan.shuffles.resize(9 * 32);
  for (int layout = 0; layout < 9; ++layout) {
    for (int half = 0; half < 2; ++half) {
      const int offset = half == 0 ? layout / 3 : layout % 3;
      std::uint8_t* lane = &plan.shuffles[static_cast<std::size_t>(layout) * 32 + half * 16];
      for (int c = 0; c < 4; ++c) {
        lane[c * 2] = static_cast<std::uint8_t>(c);
        lane[c * 2 + 1] = static_cast<std::uint8_t>(4 + c);
        lane[8 + c * 2] = static_cast<std::uint8_t>(4 * offset + c);
        lane[8 + c * 2 + 1] = static_cast<std::uint8_t>(4 * offset + 4 + c);
      }
    }
  }
  return plan;
}

AreaScaler::AreaScaler(int src_w, int src_h, int dst_w, int dst_h, bool vector_units)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(dst_w),
      dst_h_(dst_h),
      columns_(make_taps(src_w, dst_w, true)),
      rows_(make_taps(src_h, dst_h, false)),
      kernels_(pick_kernels(vector_units)) {
  if (kernels_.pair_columns != nullptr) pair_plan_ = make_pair_plan(columns_, dst_w);
  column_weights_.reserve(columns_.weights.size() * 4);
  for (std::uint16_t w : columns_.weights) column_weights_.insert(column_weights_.end(), 4, w);
  // The pair plan reads up to two pairs past its last pixel's first source.
  const int pixels = std::max(src_w, columns_.width) + 2 * pair_plan_.pairs + 2;
  scratch_bytes_ = static_cast<std::size_t>(pixels) * 4;
}

void AreaScaler::scale(const std::uint8_t* src, std::size_t src_stride,
                       std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(dst_w_) * 4 * static_cast<std::size_t>(dst_h_));
  scale_rows(src, src_stride, 0, dst_h_, out.data(), scratch_);
}

void AreaScaler::scale_rows(const std::uint8_t* src, std::size_t src_stride, int y_begin, int y_end,
                            std::uint8_t* dst, std::vector<std::uint8_t>& scratch) const {
  const std::size_t out_bytes = static_cast<std::size_t>(dst_w_) * 4;
  if (src_w_ == dst_w_ && src_h_ == dst_h_) {
    for (int y = y_begin; y < y_end; ++y, dst += out_bytes) {
      std::memcpy(dst, src + static_cast<std::size_t>(y) * src_stride, out_bytes);
    }
    return;
  }
  // Zeroes past the row: the column passes read them, at weight 0.
  if (scratch.size() < scratch_bytes_) scratch.assign(scratch_bytes_, 0);
  for (int y = y_begin; y < y_end; ++y, dst += out_bytes) {
    shrink_rows(src, src_stride, y, scratch.data());
    shrink_columns(scratch.data(), dst);
  }
}

void AreaScaler::shrink_rows(const std::uint8_t* src, std::size_t src_stride, int y,
                             std::uint8_t* scratch) const {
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
      std::memcpy(scratch, row, bytes);
      return;
    }
    if (count == kMaxRowTaps) {
      fits = false;
      break;
    }
    taps[count++] = RowTap{row, w[k]};
  }
  if (fits) {
    kernels_.rows(taps, count, bytes, scratch);
    return;
  }
  // More rows per output row than any real screen gives: the plain loop.
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned sum = kOne / 2;
    for (int k = 0; k < rows_.width; ++k) {
      if (w[k] != 0) sum += w[k] * first[static_cast<std::size_t>(k) * src_stride + i];
    }
    scratch[i] = static_cast<std::uint8_t>(sum >> 8);
  }
}

void AreaScaler::shrink_columns(const std::uint8_t* row, std::uint8_t* out) const {
  int x = 0;
  if (pair_plan_.pairs > 0) {
    kernels_.pair_columns(row, pair_plan_, out);
    x = pair_plan_.groups * 4;
  }
  const std::size_t stride = static_cast<std::size_t>(columns_.width) * 4;
  kernels_.columns(row, columns_.first.data() + x, column_weights_.data() + x * stride,
                   columns_.width, dst_w_ - x, out + static_cast<std::size_t>(x) * 4);
}

}  // namespace vorlix
