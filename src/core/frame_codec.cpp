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

void set_up(jpeg_compress_struct& cinfo, int w, int h, int quality) {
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
}

}  // namespace

// Each step that calls into libjpeg sets its own jump point and is kept free
// of objects with destructors, so the longjmp of the error path skips nothing
// that needs cleaning up.
struct JpegRowEncoder::State {
  jpeg_compress_struct cinfo{};
  JumpingErrorManager err{};
  VectorDestination dest{};
  std::vector<std::uint8_t> out;
  bool created = false;
  bool started = false;  // between a good start and finish or an error

  void destroy() {
    if (created) jpeg_destroy_compress(&cinfo);
    created = false;
    started = false;
  }
};

JpegRowEncoder::JpegRowEncoder(int level) : level_(level), state_(std::make_unique<State>()) {}

JpegRowEncoder::~JpegRowEncoder() { state_->destroy(); }

bool JpegRowEncoder::start(int w, int h) {
  State& s = *state_;
  s.destroy();
  constexpr int kMaxSide = std::numeric_limits<std::uint16_t>::max();
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  const std::size_t length = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  s.out.clear();
  s.dest.out = &s.out;
  s.dest.initial_size = std::max<std::size_t>(length / 10, 1024);
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = jump_on_error;
  s.err.pub.output_message = ignore_message;
  if (setjmp(s.err.jump)) {
    s.destroy();
    return false;
  }
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.dest.pub.init_destination = destination_init;
  s.dest.pub.empty_output_buffer = destination_grow;
  s.dest.pub.term_destination = destination_term;
  s.cinfo.dest = &s.dest.pub;
  set_up(s.cinfo, w, h, jpeg_quality(level_));
  jpeg_start_compress(&s.cinfo, TRUE);
  s.started = true;
  return true;
}

bool JpegRowEncoder::write(const std::uint8_t* rows, int count) {
  State& s = *state_;
  if (!s.started || count < 0 ||
      s.cinfo.next_scanline + static_cast<JDIMENSION>(count) > s.cinfo.image_height) {
    s.destroy();
    return false;
  }
  if (setjmp(s.err.jump)) {
    s.destroy();
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(s.cinfo.image_width) * 4;
  for (int done = 0; done < count;) {
    JSAMPROW pointers[16];
    JDIMENSION n = 0;
    while (n < 16 && done + static_cast<int>(n) < count) {
      pointers[n] = const_cast<JSAMPROW>(rows + (done + n) * stride);
      ++n;
    }
    jpeg_write_scanlines(&s.cinfo, pointers, n);
    done += static_cast<int>(n);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> JpegRowEncoder::finish() {
  State& s = *state_;
  if (!s.started || s.cinfo.next_scanline != s.cinfo.image_height) {
    s.destroy();
    return std::nullopt;
  }
  if (setjmp(s.err.jump)) {
    s.destroy();
    return std::nullopt;
  }
  jpeg_finish_compress(&s.cinfo);
  s.destroy();
  return std::move(s.out);
}

std::optional<std::vector<std::uint8_t>> encode_frame(std::span<const std::uint8_t> pixels, int w,
                                                      int h, int level) {
  if (w < 1 || h < 1) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  if (pixels.size() < length) return std::nullopt;
  JpegRowEncoder encoder(level);
  if (!encoder.start(w, h) || !encoder.write(pixels.data(), h)) return std::nullopt;
  return encoder.finish();
}

void StreamingFrameEncoder::begin(int w, int h) {
  w_ = w;
  h_ = h;
  next_row_ = 0;
  good_ = encoder_.start(w, h);
}

void StreamingFrameEncoder::rows(const std::uint8_t* rows, int y_begin, int y_end) {
  if (!good_) return;
  good_ = y_begin == next_row_ && y_end >= y_begin && encoder_.write(rows, y_end - y_begin);
  next_row_ = y_end;
}

std::optional<std::vector<std::uint8_t>> StreamingFrameEncoder::finish(const Frame& frame) {
  const bool whole = good_ && next_row_ == h_ && frame.w == w_ && frame.h == h_;
  good_ = false;
  if (!whole) return std::nullopt;
  return encoder_.finish();
}

}  // namespace vorlix
