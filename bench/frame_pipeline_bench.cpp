// How the whole frame pipeline (grab of a busy 1920 × 1080 screen, scale,
// cursor, hash, JPEG, base64) compares with a bare libjpeg-turbo encode of the
// same already-scaled frame. Run on an X display of that size (see
// scripts/bench-frame-pipeline.sh); prints ratios measured in this one run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <jpeglib.h>
#include <pixman.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "core/base64.h"
#include "core/capture.h"
#include "core/frame_codec.h"
#include "platform/linux/area_scaler.h"
#include "platform/linux/screen_x11.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorlix::Frame;

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr int kScreens = 6;          // distinct busy screens, cycled
constexpr int kIterations = 40;      // timed frames per level
constexpr int kFirstStripRows = 32;  // the grab's first strip: what the first bands need

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the whole process, helper threads included, in ms.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A desktop-like busy picture: gradient, many small sharp rectangles (text,
// icons) and a block of noise (a photo); each variant differs everywhere.
std::vector<std::uint32_t> busy_picture(int variant) {
  std::mt19937 rng(1234 + variant);
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kScreenW) * kScreenH);
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const std::uint32_t r = (x * 255 / kScreenW + variant * 40) & 255;
      const std::uint32_t g = (y * 255 / kScreenH) & 255;
      const std::uint32_t b = ((x + y) / 8 + variant * 17) & 255;
      px[static_cast<std::size_t>(y) * kScreenW + x] = r << 16 | g << 8 | b;
    }
  }
  std::uniform_int_distribution<int> pos_x(0, kScreenW - 40), pos_y(0, kScreenH - 16);
  std::uniform_int_distribution<std::uint32_t> colour(0, 0xffffff);
  for (int i = 0; i < 6000; ++i) {
    const int x0 = pos_x(rng), y0 = pos_y(rng);
    const std::uint32_t c = colour(rng);
    for (int y = y0; y < y0 + 2 + i % 12; ++y) {
      for (int x = x0; x < x0 + 3 + i % 37; ++x) px[static_cast<std::size_t>(y) * kScreenW + x] = c;
    }
  }
  for (int y = 600; y < 1000; ++y) {
    for (int x = 1200; x < 1800; ++x) px[static_cast<std::size_t>(y) * kScreenW + x] = colour(rng);
  }
  return px;
}

// The busy screens live in server-side pixmaps, so putting one on the screen
// between timed frames is a cheap copy inside the server.
class BusyScreens {
 public:
  explicit BusyScreens(Display* display) : display_(display) {
    const Window root = DefaultRootWindow(display_);
    gc_ = XCreateGC(display_, root, 0, nullptr);
    for (int v = 0; v < kScreens; ++v) {
      std::vector<std::uint32_t> px = busy_picture(v);
      XImage* image =
          XCreateImage(display_, DefaultVisual(display_, 0), 24, ZPixmap, 0,
                       reinterpret_cast<char*>(px.data()), kScreenW, kScreenH, 32, kScreenW * 4);
      const Pixmap pixmap = XCreatePixmap(display_, root, kScreenW, kScreenH, 24);
      XPutImage(display_, pixmap, gc_, image, 0, 0, 0, 0, kScreenW, kScreenH);
      image->data = nullptr;
      XDestroyImage(image);
      pixmaps_.push_back(pixmap);
      pictures_.push_back(std::move(px));
    }
    XWarpPointer(display_, None, root, 0, 0, 0, 0, kScreenW / 2, kScreenH / 2);
    XSync(display_, False);
  }
  ~BusyScreens() {
    for (Pixmap p : pixmaps_) XFreePixmap(display_, p);
    XFreeGC(display_, gc_);
  }

  void show(int i) {
    XCopyArea(display_, pixmaps_[i % kScreens], DefaultRootWindow(display_), gc_, 0, 0, kScreenW,
              kScreenH, 0, 0);
    XSync(display_, False);
  }
  const std::vector<std::uint32_t>& picture(int i) const { return pictures_[i % kScreens]; }

 private:
  Display* display_;
  GC gc_;
  std::vector<Pixmap> pixmaps_;
  std::vector<std::vector<std::uint32_t>> pictures_;
};

// The X server's own share of a grab: the whole screen copied into a shared
// segment, with nothing done to it. No grab can take less.
class ServerCopy {
 public:
  explicit ServerCopy(Display* display) : display_(display) {
    image_ = XShmCreateImage(display_, DefaultVisual(display_, 0), 24, ZPixmap, nullptr, &info_,
                             kScreenW, kScreenH);
    info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * kScreenH,
                         IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(display_, &info_);
    XSync(display_, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ServerCopy() {
    XShmDetach(display_, &info_);
    XSync(display_, False);
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(info_.shmaddr);
  }

  double ms() { return rows_ms(kScreenH); }

  // The top `rows` rows only, as the first strip of a grab.
  double rows_ms(int rows) {
    XImage part = *image_;
    part.height = rows;
    const auto t = Clock::now();
    XShmGetImage(display_, DefaultRootWindow(display_), &part, 0, 0, AllPlanes);
    return ms_since(t);
  }

  // A request with nothing to do but answer.
  double round_trip_ms() {
    const auto t = Clock::now();
    XSync(display_, False);
    return ms_since(t);
  }

 private:
  Display* display_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
};

// libjpeg-turbo alone, set up as the product's encoder, into its own buffer.
std::size_t bare_encode(const Frame& f, int quality, J_DCT_METHOD dct) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = f.w;
  cinfo.image_height = f.h;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.JFIF_minor_version = 2;
  cinfo.dct_method = dct;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&f.pixels[std::size_t{cinfo.next_scanline} * f.w * 4]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return size;
}

// The alternative scaler: pixman's separable convolution, box reconstruction
// (pixels as squares) under a box of the scale's width: area averaging, with
// the filter's position kept to 1/16 pixel.
void pixman_box_scale(const std::uint32_t* src, std::uint32_t* dst, int dw, int dh) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH,
                                               const_cast<std::uint32_t*>(src), kScreenW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, dst, dw * 4);
  const double sx = static_cast<double>(kScreenW) / dw;
  const double sy = static_cast<double>(kScreenH) / dh;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(s, &t);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  std::free(params);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// When the rows reach the encoder, and how long it takes them, from the start of a grab.
struct TimedSink final : vorlix::FrameRowSink {
  TimedSink(vorlix::FrameRowSink& inner, Clock::time_point start) : inner(inner), start(start) {}
  void begin(int w, int h) override {
    begun = ms_since(start);
    inner.begin(w, h);
  }
  void rows(const std::uint8_t* rows, int y_begin, int y_end) override {
    const auto t = Clock::now();
    if (y_begin == 0) first_rows = ms_since(start);
    inner.rows(rows, y_begin, y_end);
    encoding += ms_since(t);
    last_rows = ms_since(start);
  }
  vorlix::FrameRowSink& inner;
  Clock::time_point start;
  double begun = 0, first_rows = 0, last_rows = 0, encoding = 0;
};

// Keeps the hash from being optimised away.
volatile std::uint64_t sink = 0;

// Medians: the machine may be busy with other work now and then, and the
// median shrugs off the frames it slowed down.
struct Samples {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double median() const {
    std::vector<double> v = values;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
};

struct LevelResult {
  Samples pipeline, grab, grab_cpu, server_copy, hash, encode, base64, bare, bare_ifast, own_scale,
      pixman_scale;
  Samples jpeg_bytes, base64_bytes;
  Samples first_rows, last_rows, streamed_encode, encoder_idle, round_trip, first_strip;
  double scaler_difference = 0;  // mean absolute difference of the two scalers, in levels
  int w = 0, h = 0;
};

LevelResult run_level(int level, vorlix::X11Screen& screen, BusyScreens& busy,
                      ServerCopy& server_copy) {
  LevelResult r;
  const int quality = vorlix::jpeg_quality(level);
  const vorlix::FrameGeometry g = vorlix::frame_geometry(kScreenW, kScreenH, level);
  r.w = g.w;
  r.h = g.h;
  vorlix::AreaScaler scaler(kScreenW, kScreenH, g.w, g.h);
  std::vector<std::uint8_t> scaled;
  std::vector<std::uint32_t> pixman_out(static_cast<std::size_t>(g.w) * g.h);

  for (int i = -2; i < kIterations; ++i) {  // two rounds of warm-up
    busy.show(i + 2);

    // The pipeline as the capture thread runs it: the rows encoded while the
    // screen is still being copied and scaled.
    const double cpu0 = process_cpu_ms();
    const auto t0 = Clock::now();
    vorlix::StreamingFrameEncoder encoder(level);
    TimedSink streaming(encoder, t0);
    std::optional<Frame> frame = screen.grab_screen_rows(level, streaming);
    const double grab = ms_since(t0);
    const double grab_cpu = process_cpu_ms() - cpu0;
    auto t = Clock::now();
    // As the capture loop: the screen's own hash when it sampled one.
    const std::uint64_t hash = frame->hash ? *frame->hash : vorlix::frame_hash(frame->pixels);
    const double hashing = ms_since(t);
    t = Clock::now();
    auto jpeg = encoder.finish(*frame);
    if (!jpeg) jpeg = vorlix::encode_frame(frame->pixels, frame->w, frame->h, level);
    const double encoding = ms_since(t);
    t = Clock::now();
    const std::string base64 = vorlix::base64_standard(*jpeg);
    const double base64_time = ms_since(t);
    const double pipeline = ms_since(t0);
    if (i >= 0) {
      r.first_rows.add(streaming.first_rows);
      r.last_rows.add(streaming.last_rows);
      r.streamed_encode.add(streaming.encoding);
      r.encoder_idle.add(streaming.last_rows - streaming.first_rows - streaming.encoding);
    }

    // The same scaled frame, encoded by libjpeg-turbo alone.
    t = Clock::now();
    bare_encode(*frame, quality, JDCT_ISLOW);
    const double bare = ms_since(t);
    t = Clock::now();
    bare_encode(*frame, quality, JDCT_IFAST);
    const double bare_ifast = ms_since(t);
    screen.recycle(std::move(*frame));  // as the capture thread does

    // The two scalers on the same full-size picture.
    const auto& picture = busy.picture(i + 2);
    t = Clock::now();
    scaler.scale(reinterpret_cast<const std::uint8_t*>(picture.data()), kScreenW * 4, scaled);
    const double own_scale = ms_since(t);
    t = Clock::now();
    pixman_box_scale(picture.data(), pixman_out.data(), g.w, g.h);
    const double pixman_scale = ms_since(t);
    // Last, so that it disturbs none of the figures above; after the pixman
    // run the caches are as cold as for the pipeline's grab.
    const double server = server_copy.ms();
    const double round_trip = server_copy.round_trip_ms();
    const double first_strip = server_copy.rows_ms(kFirstStripRows);

    sink = sink ^ hash;
    if (i == kIterations - 1) {
      // Same job, same answer? Compare the colour bytes of the two results.
      const auto* other = reinterpret_cast<const std::uint8_t*>(pixman_out.data());
      double sum = 0;
      for (std::size_t b = 0; b < scaled.size(); ++b) {
        if (b % 4 != 3) sum += std::abs(int{scaled[b]} - int{other[b]});
      }
      r.scaler_difference = sum / (static_cast<double>(scaled.size()) * 3 / 4);
    }
    if (i < 0) continue;
    r.pipeline.add(pipeline), r.grab.add(grab), r.hash.add(hashing), r.encode.add(encoding);
    r.grab_cpu.add(grab_cpu), r.server_copy.add(server);
    r.round_trip.add(round_trip), r.first_strip.add(first_strip);
    r.base64.add(base64_time), r.bare.add(bare), r.bare_ifast.add(bare_ifast);
    r.own_scale.add(own_scale), r.pixman_scale.add(pixman_scale);
    r.jpeg_bytes.add(static_cast<double>(jpeg->size()));
    r.base64_bytes.add(static_cast<double>(base64.size()));
  }
  return r;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || DisplayWidth(display, 0) != kScreenW ||
      DisplayHeight(display, 0) != kScreenH) {
    std::fprintf(stderr, "needs an X display of %dx%d\n", kScreenW, kScreenH);
    return 2;
  }
  auto busy = std::make_unique<BusyScreens>(display);
  auto server_copy = std::make_unique<ServerCopy>(display);
  vorlix::X11Screen screen;

  const char* names[] = {"low", "mid", "high"};
  double mid_ratio = 0;
  std::printf("frame pipeline on a busy %dx%d screen, median of %d frames per level\n", kScreenW,
              kScreenH, kIterations);
  for (int level = 0; level < 3; ++level) {
    const LevelResult r = run_level(level, screen, *busy, *server_copy);
    const double ratio = r.pipeline.median() / r.bare.median();
    if (level == 1) mid_ratio = ratio;
    std::printf("%s (%dx%d, q%d): pipeline %.2f ms, bare encode %.2f ms, ratio %.2f\n",
                names[level], r.w, r.h, vorlix::jpeg_quality(level), r.pipeline.median(),
                r.bare.median(), ratio);
    std::printf(
        "  pipeline parts: grab+scale+cursor with the rows encoded meanwhile %.2f, hash %.3f, "
        "encode of the last rows %.2f, base64 %.2f\n",
        r.grab.median(), r.hash.median(), r.encode.median(), r.base64.median());
    std::printf(
        "  from the grab's start: first rows at the encoder %.2f, last rows encoded %.2f; encoder "
        "busy %.2f, waiting for rows between its first and last %.2f\n",
        r.first_rows.median(), r.last_rows.median(), r.streamed_encode.median(),
        r.encoder_idle.median());
    std::printf(
        "  before the first rows, alone: a round trip to the X server %.3f, the copy of the top "
        "%d rows %.3f\n",
        r.round_trip.median(), kFirstStripRows, r.first_strip.median());
    std::printf("  grab and streamed encode, CPU time of all threads of this process: %.2f ms\n",
                r.grab_cpu.median());
    std::printf(
        "  the X server's copy of the screen alone: %.2f ms (with the bare encode, ratio %.2f)\n",
        r.server_copy.median(), (r.server_copy.median() + r.bare.median()) / r.bare.median());
    std::printf("  bytes per frame: jpeg %.0f, base64 %.0f\n", r.jpeg_bytes.median(),
                r.base64_bytes.median());
    std::printf(
        "  scaler alone: own area filter %.2f ms, pixman separable box %.2f ms (%.1fx); "
        "results differ by %.2f levels on average\n",
        r.own_scale.median(), r.pixman_scale.median(),
        r.pixman_scale.median() / r.own_scale.median(), r.scaler_difference);
    std::printf("  bare encode DCT: accurate integer (used) %.2f ms, fast integer %.2f ms\n",
                r.bare.median(), r.bare_ifast.median());
  }
  server_copy.reset();
  busy.reset();
  XCloseDisplay(display);
  std::printf("pipeline/encode ratio: %.2f (mid)\n", mid_ratio);
  return 0;
}
