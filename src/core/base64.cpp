#include "core/base64.h"

#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VORLIX_BASE64_AVX2 1
#endif

namespace vorlix {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Twelve bits to their two characters, so three bytes take two look-ups.
using PairTable = std::array<char, 4096 * 2>;

constexpr PairTable make_pairs(std::string_view alphabet) {
  PairTable t{};
  for (std::size_t i = 0; i < 4096; ++i) {
    t[i * 2] = alphabet[i >> 6];
    t[i * 2 + 1] = alphabet[i & 63];
  }
  return t;
}

constexpr PairTable kStandardPairs = make_pairs(kStandard);
constexpr PairTable kUrlPairs = make_pairs(kUrl);

inline void put_group(std::uint32_t n, const PairTable& pairs, char* out) {
  std::memcpy(out, &pairs[(n >> 12) * 2], 2);
  std::memcpy(out + 2, &pairs[(n & 0xfff) * 2], 2);
}

inline std::uint32_t group_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Whole groups of three bytes, twelve at a time; returns the bytes consumed.
std::size_t encode_groups_plain(const std::uint8_t* in, std::size_t size, const PairTable& pairs,
                                char* out) {
  std::size_t i = 0;
  for (; i + 12 <= size; i += 12, out += 16) {
    put_group(group_at(in + i), pairs, out);
    put_group(group_at(in + i + 3), pairs, out + 4);
    put_group(group_at(in + i + 6), pairs, out + 8);
    put_group(group_at(in + i + 9), pairs, out + 12);
  }
  for (; i + 3 <= size; i += 3, out += 4) put_group(group_at(in + i), pairs, out);
  return i;
}

#if defined(VORLIX_BASE64_AVX2)

// 24 bytes to 32 characters per step: each 128-bit lane spreads 12 bytes so
// that every 32-bit word holds one group, cuts out the four 6-bit indices with
// a multiply-high and a multiply-low, then adds to each index the distance to
// its character, looked up by the index's range. Reads 4 bytes past the 24 it
// encodes; returns the bytes consumed.
__attribute__((target("avx2"))) std::size_t encode_groups_avx2(const std::uint8_t* in,
                                                               std::size_t size, bool url,
                                                               char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i mask_ac = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i shift_ac = _mm256_set1_epi32(0x04000040);
  const __m256i mask_bd = _mm256_set1_epi32(0x003f03f0);
  const __m256i shift_bd = _mm256_set1_epi32(0x01000010);
  const char c62 = url ? '-' : '+';
  const char c63 = url ? '_' : '/';
  // Ranges: 0 for a-z, 1..10 for digits, 11 and 12 for the last two, 13 for A-Z.
  const __m256i offsets = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, static_cast<char>(c62 - 62), static_cast<char>(c63 - 63), 'A', 0, 0,
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, static_cast<char>(c62 - 62), static_cast<char>(c63 - 63), 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 28 <= size; i += 24, out += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    const __m256i words = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(words, mask_ac), shift_ac);
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(words, mask_bd), shift_bd);
    const __m256i indices = _mm256_or_si256(ac, bd);
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return i;
}

#endif

std::string encode(std::span<const std::uint8_t> bytes, bool url) {
  const PairTable& pairs = url ? kUrlPairs : kStandardPairs;
  const std::string_view alphabet = url ? kUrl : kStandard;
  const std::size_t size = bytes.size();
  const std::size_t rest = size % 3;
  std::string out(size / 3 * 4 + (rest == 0 ? 0 : url ? rest + 1 : 4), '\0');
  const std::uint8_t* in = bytes.data();
  char* p = out.data();

  std::size_t i = 0;
#if defined(VORLIX_BASE64_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = encode_groups_avx2(in, size, url, p);
#endif
  i += encode_groups_plain(in + i, size - i, pairs, p + i / 3 * 4);
  p += i / 3 * 4;

  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{in[i]} << 16;
    p[0] = alphabet[n >> 18];
    p[1] = alphabet[(n >> 12) & 63];
    if (!url) p[2] = p[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t n = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8;
    p[0] = alphabet[n >> 18];
    p[1] = alphabet[(n >> 12) & 63];
    p[2] = alphabet[(n >> 6) & 63];
    if (!url) p[3] = '=';
  }
  return out;
}

}  // namespace

std::string base64_standard(std::span<const std::uint8_t> bytes) { return encode(bytes, false); }

std::string base64_url(std::span<const std::uint8_t> bytes) { return encode(bytes, true); }

}  // namespace vorlix
