#include "core/frame_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <limits>
#include <new>

#include <jpeglib.h>

#include "core/capture.h"

namespace vorlix {

namespace {

// libjpeg's default error handler calls exit(); ours jumps back to encode_frame
// so that a broken frame only fails that frame.
struct JumpingErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jump_on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void ignore_message(j_common_ptr) {}

// Writes straight into a std::vector so the result needs no extra copy; the
// vector grows by doubling when the initial reservation is too small.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
  std::size_t initial_size;
};

// Our error_exit never returns; the message is not looked at.
void fail(j_compress_ptr cinfo) { cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo)); }

bool resize_nothrow(std::vector<std::uint8_t>& v, std::size_t n) {
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  if (!resize_nothrow(*dest->out, dest->initial_size)) fail(cinfo);
  dest->pub.next_output_byte = dest->out->data();
  dest->pub.free_in_buffer = dest->out->size();
}

boolean destination_grow(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  if (!resize_nothrow(*dest->out, used * 2)) fail(cinfo);
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// Kept free of objects with destructors between setjmp and the last libjpeg
// call, so the longjmp of the error path skips nothing that needs cleaning up.
bool compress(jpeg_compress_struct& cinfo, JumpingErrorManager& err, VectorDestination& dest,
              const std::uint8_t* pixels, int w, int h, int quality) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_on_error;
  err.pub.output_message = ignore_message;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = destination_init;
  dest.pub.empty_output_buffer = destination_grow;
  dest.pub.term_destination = destination_term;
  cinfo.dest = &dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);  // YCbCr out, standard Huffman tables
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  // The accurate integer DCT: with the SIMD of libjpeg-turbo it measures as
  // fast as the fast one (see the frame pipeline benchmark).
  cinfo.dct_method = JDCT_ISLOW;

  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    while (n < 16 && cinfo.next_scanline + n < cinfo.image_height) {
      rows[n] = const_cast<JSAMPROW>(pixels + (cinfo.next_scanline + n) * stride);
      ++n;
    }
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> pixels, int w,
                                                      int h, int level) {
  constexpr int kMaxSide = std::numeric_limits<std::uint16_t>::max();
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  if (pixels.size() < length) return std::nullopt;

  std::vector<std::uint8_t> out;
  jpeg_compress_struct cinfo{};
  JumpingErrorManager err{};
  VectorDestination dest{};
  dest.out = &out;
  dest.initial_size = std::max<std::size_t>(length / 10, 1024);
  if (!compress(cinfo, err, dest, pixels.data(), w, h, jpeg_quality(level))) return std::nullopt;
  return out;
}

}  // namespace vorlix
