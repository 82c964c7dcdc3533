/*
 * Tests of encode_frame and StreamingFrameEncoder against the reference tables of the JPEG
 * standard and against libjpeg. A small marker reader splits the produced stream into segments, so
 * the quantisation tables, Huffman tables, frame and scan headers and the JFIF header can be
 * compared byte for byte. scaled_quant rebuilds the expected quantisation table for each quality
 * level. decode_bgrx decodes the result with libjpeg into BGRX, and psnr_bgr measures how close it
 * is to the synthetic picture from smooth_picture. The streaming tests check that row bands fed in
 * order give the same bytes as one whole encode, and that anything else gives no JPEG.
 */
#include "core/frame_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace vorlix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- The reference tables of the JPEG standard's Annex K ----

constexpr std::array<int, 64> kLuminanceQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominanceQuant = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural (row-major) index of each zig-zag position: DQT is stored zig-zag.
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// One table as a DHT segment holds it: bits has the number of codes of each length 1 to 16, and
// values holds the symbols in code order. The defaulted equality compares both vectors.
struct Huffman {
  Bytes bits;  // 16 counts
  Bytes values;
  bool operator==(const Huffman&) const = default;
};

const Huffman kDcLuminance{{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                           {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const Huffman kDcChrominance{{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const Huffman kAcLuminance{
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const Huffman kAcChrominance{
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// The table written for a quality: each entry scaled and limited to 1..255,
// in zig-zag order as it appears in the stream.
Bytes scaled_quant(const std::array<int, 64>& table, int quality) {
  // The usual quality scaling; quality must be at least 1. Example: quality 75 gives scale 50, so
  // an entry 16 becomes (16 * 50 + 50) / 100 = 8. Quality 45 gives 5000 / 45 = 111, so 16 becomes
  // (1776 + 50) / 100 = 18.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  Bytes zigzag(64);
  for (int i = 0; i < 64; ++i) {
    // Reading table[kZigZag[i]] yields the stream order, so the result compares unchanged with a
    // DQT segment. The clamp keeps every entry a valid nonzero 8-bit value.
    zigzag[i] =
        static_cast<std::uint8_t>(std::clamp((table[kZigZag[i]] * scale + 50) / 100, 1, 255));
  }
  return zigzag;
}

// ---- A small reader of the stream's marker segments ----

struct Component {
  // One SOF0 component: id, horizontal and vertical sampling factors, and the id of its
  // quantisation table.
  int id, h, v, quant;
};
struct ScanComponent {
  // One SOS component: its id and the ids of its DC and AC Huffman tables.
  int id, dc, ac;
};
struct Stream {
  // soi is true when the buffer starts with FF D8. eoi_last is true only when FF D9 is exactly the
  // last two bytes after the scan data.
  bool soi = false, eoi_last = false;
  // The second byte of each segment's marker.
  std::vector<int> markers;  // in order, SOI and EOI excluded
  std::vector<Bytes> app0;
  std::map<int, Bytes> quant;                   // by table id, zig-zag
  std::map<std::pair<int, int>, Huffman> huff;  // by (class, id)
  int precision = 0, width = 0, height = 0;
  std::vector<Component> frame;
  std::vector<ScanComponent> scan;
};

// Starts at offset 2, after SOI. Each segment is FF, a marker byte, a big-endian 16-bit length
// that counts its own two bytes, then the payload. The reader expects a well-formed stream and
// stops at the first SOS once its entropy-coded data is skipped.
Stream read_markers(std::span<const std::uint8_t> b) {
  Stream s;
  std::size_t p = 2;
  s.soi = b.size() >= 2 && b[0] == 0xff && b[1] == 0xd8;
  // Four bytes are needed to read a marker and its length.
  while (p + 4 <= b.size()) {
    if (b[p] != 0xff) throw std::runtime_error("marker expected");
    const int marker = b[p + 1];
    const std::size_t length = std::size_t{b[p + 2]} << 8 | b[p + 3];
    // The payload is length - 2 bytes; p then moves past the two marker bytes and the length bytes
    // plus payload.
    const std::span<const std::uint8_t> seg = b.subspan(p + 4, length - 2);
    s.markers.push_back(marker);
    p += 2 + length;
    if (marker == 0xe0) s.app0.emplace_back(seg.begin(), seg.end());
    if (marker == 0xdb) {
      // One DQT may hold several 65-byte tables: a byte whose low nibble is the table id, then 64
      // eight-bit entries.
      for (std::size_t q = 0; q < seg.size(); q += 65) {
        s.quant[seg[q] & 15] = Bytes(seg.begin() + q + 1, seg.begin() + q + 65);
      }
    }
    if (marker == 0xc4) {
      // One DHT may hold several tables. Each has a byte with the class in the high nibble and the
      // id in the low nibble, then 16 counts, then as many values as the counts add up to.
      for (std::size_t q = 0; q < seg.size();) {
        Huffman h{Bytes(seg.begin() + q + 1, seg.begin() + q + 17), {}};
        std::size_t n = 0;
        for (auto c : h.bits) n += c;
        h.values.assign(seg.begin() + q + 17, seg.begin() + q + 17 + n);
        s.huff[{seg[q] >> 4, seg[q] & 15}] = h;
        q += 17 + n;
      }
    }
    if (marker == 0xc0) {
      // SOF0 payload: precision, height then width as big-endian 16-bit values, the component
      // count, then three bytes per component.
      s.precision = seg[0];
      s.height = seg[1] << 8 | seg[2];
      s.width = seg[3] << 8 | seg[4];
      for (int c = 0; c < seg[5]; ++c) {
        s.frame.push_back(
            {seg[6 + 3 * c], seg[7 + 3 * c] >> 4, seg[7 + 3 * c] & 15, seg[8 + 3 * c]});
      }
    }
    if (marker == 0xda) {
      // SOS payload: the component count, then an id byte and a DC/AC selector byte for each
      // component.
      for (int c = 0; c < seg[0]; ++c) {
        s.scan.push_back({seg[1 + 2 * c], seg[2 + 2 * c] >> 4, seg[2 + 2 * c] & 15});
      }
      // Entropy-coded data: skip stuffed bytes up to the next real marker.
      while (p + 1 < b.size() && !(b[p] == 0xff && b[p + 1] != 0x00)) ++p;
      // The loop breaks here, so nothing after the scan is read as a segment.
      if (p + 2 == b.size() && b[p + 1] == 0xd9) s.eoi_last = true;
      break;
    }
  }
  return s;
}

// ---- Pictures ----

// A smooth BGRX picture: gradients with a slow wave, like a desktop photo.
Bytes smooth_picture(int w, int h) {
  // Blue rises from left to right, green from top to bottom, and red carries a sine-cosine wave
  // around 128. w and h must be at least 2, since each divides by one less than itself.
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(255 * x / (w - 1));
      p[1] = static_cast<std::uint8_t>(255 * y / (h - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 40.0) * std::cos(y / 30.0));
      p[3] = 0x5a;  // the unused byte must not matter
    }
  }
  return px;
}

// Uses libjpeg's standard error manager, which ends the process on a decode error. Asking for
// JCS_EXT_BGRX gives four bytes per pixel in the same layout as the source.
Bytes decode_bgrx(std::span<const std::uint8_t> jpeg, int& w, int& h) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set after the header is read and before decompression starts, the point at which libjpeg takes
  // an output colour space.
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  w = static_cast<int>(cinfo.output_width);
  h = static_cast<int>(cinfo.output_height);
  Bytes out(static_cast<std::size_t>(w) * h * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each call writes one scanline straight into its row of the output buffer.
    JSAMPROW row = &out[static_cast<std::size_t>(cinfo.output_scanline) * w * 4];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// PSNR over the three colour bytes, skipping every fourth: 10 · log10(255² / mean squared error).
// 30 dB is an RMS error of about 8 levels; identical inputs give infinity.
double psnr_bgr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// ---- Tests ----

TEST(EncodeFrame, WritesBaselineJfifWithStandardTablesAtEachLevel) {
  // An odd size, so partial MCUs at the right and bottom edges are covered.
  const int w = 333, h = 201;
  // In both directions the size is no multiple of 16, the MCU size under 2×2 luminance sampling.
  const Bytes px = smooth_picture(w, h);
  // Each level must carry the standard tables scaled for its quality: 0 for 45, 1 for 60, 2 for
  // 75.
  for (const auto& [level, quality] : {std::pair{0, 45}, {1, 60}, {2, 75}}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const auto jpeg = encode_frame(px, w, h, level);
    ASSERT_TRUE(jpeg);
    const Stream s = read_markers(*jpeg);

    EXPECT_TRUE(s.soi);
    EXPECT_TRUE(s.eoi_last);
    ASSERT_FALSE(s.markers.empty());
    // The JFIF header must be the first segment after SOI.
    EXPECT_EQ(s.markers.front(), 0xe0);
    for (int m : s.markers) {
      EXPECT_TRUE(m == 0xe0 || m == 0xdb || m == 0xc0 || m == 0xc4 || m == 0xda)
          << "unexpected marker " << std::hex << m;  // no other APPn, no DRI, no SOF2, no COM
    }
    // A single scan that interleaves all three components.
    EXPECT_EQ(std::count(s.markers.begin(), s.markers.end(), 0xda), 1);

    ASSERT_EQ(s.app0.size(), 1u);
    const Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(s.app0[0], jfif);  // 1.02, no units, density 1 × 1, no thumbnail

    EXPECT_EQ(s.precision, 8);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    ASSERT_EQ(s.frame.size(), 3u);
    // 4:2:0 subsampling: luminance sampled 2×2, both chroma components 1×1.
    EXPECT_EQ(std::pair(s.frame[0].h, s.frame[0].v), std::pair(2, 2));
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(std::pair(s.frame[c].h, s.frame[c].v), std::pair(1, 1));
    }
    // Each table is found through the id its component names, so the check does not depend on
    // which ids the encoder picks. Both chroma components must use the chrominance table.
    EXPECT_EQ(s.quant.at(s.frame[0].quant), scaled_quant(kLuminanceQuant, quality));
    EXPECT_EQ(s.quant.at(s.frame[1].quant), scaled_quant(kChrominanceQuant, quality));
    EXPECT_EQ(s.quant.at(s.frame[2].quant), scaled_quant(kChrominanceQuant, quality));

    ASSERT_EQ(s.scan.size(), 3u);
    // Huffman tables are keyed by class, 0 for DC and 1 for AC, and by the id the scan names.
    EXPECT_EQ(s.huff.at({0, s.scan[0].dc}), kDcLuminance);
    EXPECT_EQ(s.huff.at({1, s.scan[0].ac}), kAcLuminance);
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(s.huff.at({0, s.scan[c].dc}), kDcChrominance);
      EXPECT_EQ(s.huff.at({1, s.scan[c].ac}), kAcChrominance);
    }
  }
}

TEST(EncodeFrame, DecodesCloseToTheSourceInBlueGreenRedOrder) {
  const int w = 320, h = 200;
  const Bytes px = smooth_picture(w, h);
  const auto jpeg = encode_frame(px, w, h, 1);
  ASSERT_TRUE(jpeg);
  int dw = 0, dh = 0;
  const Bytes back = decode_bgrx(*jpeg, dw, dh);
  ASSERT_EQ(std::pair(dw, dh), std::pair(w, h));
  // The decoded picture must stay above 30 dB on the three colour bytes.
  EXPECT_GT(psnr_bgr(px, back), 30.0);

  // A flat pure red comes back red, not blue: the byte order is B, G, R.
  Bytes red(static_cast<std::size_t>(w) * h * 4);
  // Only byte 2, red in BGRX, is 255; blue, green and the fourth byte stay 0.
  for (std::size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255;
  const auto red_jpeg = encode_frame(red, w, h, 1);
  ASSERT_TRUE(red_jpeg);
  const Bytes red_back = decode_bgrx(*red_jpeg, dw, dh);
  // Up to 8 levels of loss are allowed; with red and blue swapped, byte 0 would come back near
  // 255.
  EXPECT_LT(red_back[0], 8);
  EXPECT_LT(red_back[1], 8);
  EXPECT_GT(red_back[2], 247);
}

TEST(EncodeFrame, FailsInsteadOfEndingTheProcess) {
  // A 16×16 BGRX buffer of 1024 bytes.
  const Bytes small(16 * 16 * 4);
  // Zero or negative sizes, a buffer shorter than w × h × 4, and a side above 65535, the most a
  // JPEG header can store, must all give an empty result.
  EXPECT_FALSE(encode_frame(small, 0, 16, 1));
  EXPECT_FALSE(encode_frame(small, 16, -1, 1));
  EXPECT_FALSE(encode_frame(small, 17, 16, 1));    // buffer too short
  EXPECT_FALSE(encode_frame(small, 70000, 1, 1));  // beyond 16 bits
  // Fits 16 bits but is past the encoder's own limit: its error must come
  // back as a failed frame.
  const Bytes wide(65535 * 4);
  // One row of exactly 65535 × 4 bytes, so the size and length checks pass and the failure has to
  // come from the encoder.
  EXPECT_FALSE(encode_frame(wide, 65535, 1, 1));
  EXPECT_TRUE(encode_frame(small, 16, 16, 1));  // and the encoder still works
}

TEST(StreamingFrameEncoder, GivesTheSameBytesAsOneEncodeOnlyForAWholeFrameInOrder) {
  const int w = 320, h = 200;
  const Bytes px = smooth_picture(w, h);
  const auto whole = encode_frame(px, w, h, 2);
  ASSERT_TRUE(whole);
  Frame frame;
  frame.w = w;
  frame.h = h;
  // Points at the first byte of row y in the source.
  const auto at = [&](int y) { return px.data() + static_cast<std::size_t>(y) * w * 4; };

  // Level 2, matching the whole-frame encode it is compared with.
  StreamingFrameEncoder encoder(2);
  encoder.begin(w, h);
  for (int y = 0; y < h;) {  // uneven runs, as bands of any size
    // Band lengths follow y, from 1 up to 23 rows, cut at the last row, so bands end anywhere
    // rather than at MCU edges. Example: y = 0 gives 1 row, y = 1 gives 2, y = 3 gives 4.
    const int n = std::min(1 + y % 23, h - y);
    // A pointer to the band's first row and the half-open row range [y, y + n).
    encoder.rows(at(y), y, y + n);
    y += n;
  }
  EXPECT_EQ(encoder.finish(frame), whole);

  // Rows missing, out of order, or of another frame size: no JPEG.
  encoder.begin(w, h);
  // Three failures: the last row never given; two bands given in reverse order; and a frame begun
  // 8 rows short and fed all of its rows while frame.h still says h.
  encoder.rows(at(0), 0, h - 1);
  EXPECT_FALSE(encoder.finish(frame));
  encoder.begin(w, h);
  encoder.rows(at(16), 16, h);
  encoder.rows(at(0), 0, 16);
  EXPECT_FALSE(encoder.finish(frame));
  encoder.begin(w, h - 8);
  encoder.rows(at(0), 0, h - 8);
  EXPECT_FALSE(encoder.finish(frame));
  // A frame begun anew drops the one before.
  encoder.begin(w, h);
  // The second begin discards these 100 rows, so only the full pass that follows decides the
  // output.
  encoder.rows(at(0), 0, 100);
  encoder.begin(w, h);
  encoder.rows(at(0), 0, h);
  EXPECT_EQ(encoder.finish(frame), whole);
}

}  // namespace
}  // namespace vorlix
