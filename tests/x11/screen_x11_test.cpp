// The X11 screen grab against a real X server (run under with-xvfb.sh at
// 1920 × 1080 × 24).
#include "platform/linux/screen_x11.h"

#include "core/frame_codec.h"

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "core/capture.h"
#include "platform/linux/area_scaler.h"
#include "platform/linux/band_workers.h"

namespace vorlix {
namespace {

// ---- The scaler on its own ----

std::vector<std::uint8_t> scaled(int sw, int sh, int dw, int dh, const std::uint8_t* src,
                                 std::size_t stride, bool vector_units = true) {
  std::vector<std::uint8_t> out;
  AreaScaler(sw, sh, dw, dh, vector_units).scale(src, stride, out);
  return out;
}

TEST(AreaScaler, AveragesTheCoveredAreaPerByte) {
  struct Case {
    int sw, sh, dw, dh;
    std::vector<std::uint8_t> src, want;
  };
  auto pixel_row = [](std::initializer_list<int> grey) {
    std::vector<std::uint8_t> bytes;
    for (int g : grey) bytes.insert(bytes.end(), 4, static_cast<std::uint8_t>(g));
    return bytes;
  };
  const Case cases[] = {
      // Halving: pairs averaged.
      {4, 1, 2, 1, pixel_row({0, 100, 200, 50}), pixel_row({50, 125})},
      // Three into two: the middle pixel is shared half and half.
      {3, 1, 2, 1, pixel_row({0, 90, 180}), pixel_row({30, 150})},
      // Rows as well as columns.
      {2, 2, 1, 1, pixel_row({0, 40, 80, 120}), pixel_row({60})},
      // Stretching (a screen below the minimum frame size) keeps flat areas exact.
      {2, 1, 3, 1, pixel_row({30, 30}), pixel_row({30, 30, 30})},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> out =
        scaled(c.sw, c.sh, c.dw, c.dh, c.src.data(), static_cast<std::size_t>(c.sw) * 4);
    EXPECT_EQ(out, c.want) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

// The exact mean of the area an output pixel covers, for one byte.
double exact_mean(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh, int x,
                  int y, int c) {
  const double rx = double(sw) / dw, ry = double(sh) / dh;
  double sum = 0;
  for (int sy = int(y * ry); sy < std::min(sh, int((y + 1) * ry) + 1); ++sy) {
    const double oy = std::min(sy + 1.0, (y + 1) * ry) - std::max(double(sy), y * ry);
    if (oy <= 0) continue;
    for (int sx = int(x * rx); sx < std::min(sw, int((x + 1) * rx) + 1); ++sx) {
      const double ox = std::min(sx + 1.0, (x + 1) * rx) - std::max(double(sx), x * rx);
      if (ox > 0) sum += ox * oy * src[(std::size_t(sy) * sw + sx) * 4 + c];
    }
  }
  return sum / (rx * ry);
}

TEST(AreaScaler, StaysWithinTwoLevelsOfTheExactMeanOnNoise) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Frame-like ratios, a wide screen (eight columns per pixel), a cursor
  // stretched to its drawn size, a source narrower than one group of taps.
  for (const Case& c : {Case{1920, 54, 1100, 31}, Case{1920, 45, 1600, 38}, Case{3840, 21, 1100, 6},
                        Case{16, 16, 27, 27}, Case{301, 7, 320, 9}, Case{3, 5, 14, 14}}) {
    std::vector<std::uint8_t> src(std::size_t(c.sw) * c.sh * 4);
    std::uint32_t seed = 12345;
    for (auto& b : src) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    const std::vector<std::uint8_t> out =
        scaled(c.sw, c.sh, c.dw, c.dh, src.data(), std::size_t(c.sw) * 4);
    ASSERT_EQ(out.size(), std::size_t(c.dw) * c.dh * 4);
    // The vector kernels and the plain loops agree to the byte.
    EXPECT_EQ(out, scaled(c.sw, c.sh, c.dw, c.dh, src.data(), std::size_t(c.sw) * 4, false));
    double worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          const double want = exact_mean(src, c.sw, c.sh, c.dw, c.dh, x, y, ch);
          worst = std::max(worst, std::abs(out[(std::size_t(y) * c.dw + x) * 4 + ch] - want));
        }
      }
    }
    EXPECT_LE(worst, 2.0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(AreaScaler, KeepsAFlatColourExactAtEveryFrameSize) {
  const int sw = 1366, sh = 768;
  const std::size_t stride = sw * 4 + 64;  // rows with padding, as X may hand them out
  std::vector<std::uint8_t> src(stride * sh);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      std::uint8_t* p = &src[y * stride + x * 4];
      p[0] = 17, p[1] = 130, p[2] = 254, p[3] = 0;
    }
  }
  // One output buffer for all sizes, largest first: its memory is reused.
  std::vector<std::uint8_t> out(10, 99);
  const std::uint8_t* memory = nullptr;
  for (int level = 2; level >= 0; --level) {
    const FrameGeometry g = frame_geometry(sw, sh, level);
    AreaScaler(sw, sh, g.w, g.h).scale(src.data(), stride, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(g.w) * g.h * 4);
    if (memory != nullptr) {
      EXPECT_EQ(out.data(), memory);
    }
    memory = out.data();
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 17);
      ASSERT_EQ(out[i + 1], 130);
      ASSERT_EQ(out[i + 2], 254);
    }
  }
}

// ---- Helper threads for the bands of a frame ----

TEST(BandWorkers, RunsEveryBandOnceInOrderWithTheFirstOnTheCaller) {
  for (int helpers : {0, 3}) {
    BandWorkers workers(helpers);
    ASSERT_EQ(workers.participants(), helpers + 1);
    for (int bands : {57, 0, 1, 200}) {  // one set of threads for frame after frame
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(bands));
      std::atomic<bool> participants_known{true};
      std::atomic<int> first_by{-1};
      workers.run(bands, [&](int band, int participant) {
        if (band == 0) first_by = participant;
        // Bands are handed out in order: waiting for the one before never
        // waits for a band that nobody has taken.
        while (band > 0 && runs[static_cast<std::size_t>(band - 1)] == 0) {
          std::this_thread::yield();
        }
        runs[static_cast<std::size_t>(band)]++;
        if (participant < 0 || participant > helpers) participants_known = false;
      });
      for (int b = 0; b < bands; ++b) ASSERT_EQ(runs[static_cast<std::size_t>(b)], 1) << b;
      EXPECT_TRUE(participants_known);
      if (bands > 0) {
        EXPECT_EQ(first_by, 0);
      }
    }
  }
}

// ---- Cursor size ----

TEST(SystemCursorSize, ResourceThenEnvironmentThenDefault) {
  struct Case {
    const char* resources;
    const char* env;  // nullptr: unset
    int size;
  };
  const Case cases[] = {
      {"Xft.dpi:\t96\nXcursor.size:\t48\n", "24", 48},
      {"Xcursor.theme:\tAdwaita\n", "24", 24},
      {"Xcursor.size:\tbig\n", "24", 24},
      {nullptr, "40", 40},
      {nullptr, "-3", 32},
      {nullptr, nullptr, 32},
  };
  for (const Case& c : cases) {
    if (c.env) {
      setenv("XCURSOR_SIZE", c.env, 1);
    } else {
      unsetenv("XCURSOR_SIZE");
    }
    EXPECT_EQ(system_cursor_size(c.resources), c.size)
        << (c.resources ? c.resources : "(none)") << " env " << (c.env ? c.env : "(unset)");
  }
  unsetenv("XCURSOR_SIZE");
}

// ---- Grabbing the screen ----

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// Top left red, top right blue, bottom half black and white columns one
// pixel wide: averaging turns them grey, picking single pixels would not.
Rgb pattern(int x, int y) {
  if (y < 540) return x < 960 ? kRed : kBlue;
  return x % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

class X11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("XCURSOR_SIZE");
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    root_ = DefaultRootWindow(display_);
    ASSERT_EQ(DisplayWidth(display_, 0), 1920);
    ASSERT_EQ(DisplayHeight(display_, 0), 1080);
    paint_root();
    // The pointer where no test looks, unless it moves it: between the
    // quadrants, above the stripes.
    move_pointer(950, 530);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void paint_root() {
    const int w = 1920, h = 1080;
    XImage* image =
        XCreateImage(display_, DefaultVisual(display_, 0), 24, ZPixmap, 0, nullptr, w, h, 32, 0);
    ASSERT_NE(image, nullptr);
    std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * h);
    image->data = data.data();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb c = pattern(x, y);
        XPutPixel(image, x, y, (unsigned long)c.r << 16 | c.g << 8 | c.b);
      }
    }
    GC gc = XCreateGC(display_, root_, 0, nullptr);
    XPutImage(display_, root_, gc, image, 0, 0, 0, 0, w, h);
    XFreeGC(display_, gc);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(display_, False);
  }

  void move_pointer(int x, int y) {
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  static Rgb at(const Frame& f, int x, int y) {
    const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.w + x) * 4];
    return Rgb{p[2], p[1], p[0]};  // stored blue, green, red
  }
  static bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

  Display* display_ = nullptr;
  Window root_ = 0;
};

TEST_F(X11ScreenTest, GrabsTheScreenScaledByAreaAveragingInBlueGreenRedOrder) {
  X11Screen screen;
  struct Case {
    int level, w, h;
  };
  for (const Case& c : {Case{0, 1100, 619}, Case{1, 1600, 900}, Case{2, 1920, 1080}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const auto frame = screen.grab_screen(c.level);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->w, c.w);
    ASSERT_EQ(frame->h, c.h);
    ASSERT_EQ(frame->pixels.size(), static_cast<std::size_t>(c.w) * c.h * 4);
    EXPECT_EQ(frame->hash, frame_hash(frame->pixels));  // sampled while the rows were made

    const double s = frame_geometry(1920, 1080, c.level).s;
    // Well inside each flat quadrant the colour comes through exactly.
    for (int y = 0; y < static_cast<int>(500 * s); y += 7) {
      for (int x = 0; x < static_cast<int>(940 * s); x += 7) {
        ASSERT_TRUE(same(at(*frame, x, y), kRed)) << x << "," << y;
        ASSERT_TRUE(same(at(*frame, c.w - 1 - x, y), kBlue)) << c.w - 1 - x << "," << y;
      }
    }
    // The striped half: grey when shrunk, the stripes themselves at full size.
    const int top = static_cast<int>(560 * s) + 1;
    for (int y = top; y < c.h; y += 5) {
      for (int x = 0; x < c.w; ++x) {
        const Rgb p = at(*frame, x, y);
        if (c.level == 2) {
          ASSERT_TRUE(same(p, pattern(x, y))) << x << "," << y;
        } else if (c.level == 0) {
          // 1.75 columns per pixel: never less than 0.43 of either colour.
          ASSERT_TRUE(p.r >= 105 && p.r <= 150 && p.r == p.g && p.g == p.b)
              << x << "," << y << ": " << int(p.r);
        } else {
          ASSERT_TRUE(p.r > 20 && p.r < 235) << x << "," << y << ": " << int(p.r);
        }
      }
    }
  }
}

TEST_F(X11ScreenTest, DrawsTheCursorScaledAtItsHotspot) {
  move_pointer(480, 270);  // over the red quadrant
  X11Screen screen;
  const auto frame = screen.grab_screen(1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->hash, frame_hash(frame->pixels));  // with the cursor in

  // The pixels that are not red make up the cursor: they must fill the box
  // that the placement rule gives (32 px system size at 1600 / 1920), drawn
  // from the cursor's hotspot.
  const double s = frame_geometry(1920, 1080, 1).s;
  int x0 = frame->w, y0 = frame->h, x1 = -1, y1 = -1;
  for (int y = 0; y < static_cast<int>(530 * s); ++y) {
    for (int x = 0; x < static_cast<int>(940 * s); ++x) {
      if (same(at(*frame, x, y), kRed)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  ASSERT_GE(x1, 0) << "no cursor drawn";
  XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
  ASSERT_NE(cursor, nullptr);
  const CursorPlacement box = cursor_placement(480, 270, cursor->xhot, cursor->yhot, 32, 32, s);
  XFree(cursor);
  EXPECT_EQ(box.cx, 27);
  EXPECT_GE(x0, box.x);
  EXPECT_GE(y0, box.y);
  EXPECT_LT(x1, box.x + box.cx);
  EXPECT_LT(y1, box.y + box.cy);
  // Stretched to the box, not left at the image's own size.
  EXPECT_GE(x1 - x0 + 1, box.cx * 3 / 4);
  EXPECT_GE(y1 - y0 + 1, box.cy * 3 / 4);
}

// A still screen is handed out again from the last frame; whatever would
// change the picture must still show in the very next frame.
TEST_F(X11ScreenTest, EveryChangeShowsInTheNextFrameAlsoWhenTheLastOneIsReused) {
  X11Screen screen;
  auto grab = [&](int level) {
    auto frame = screen.grab_screen(level);
    EXPECT_TRUE(frame);
    EXPECT_EQ(frame->hash, frame_hash(frame->pixels));
    return std::move(*frame);
  };
  Frame first = grab(1);
  const Rgb quadrant = at(first, 100, 100);
  const std::uint64_t still = *first.hash;
  screen.recycle(std::move(first));
  Frame again = grab(1);
  EXPECT_EQ(*again.hash, still);
  EXPECT_TRUE(same(at(again, 100, 100), quadrant));
  screen.recycle(std::move(again));

  GC gc = XCreateGC(display_, root_, 0, nullptr);
  XSetForeground(display_, gc, 0x00ff00);
  XFillRectangle(display_, root_, gc, 100, 100, 40, 40);
  XFreeGC(display_, gc);
  XSync(display_, False);
  Frame drawn = grab(1);
  EXPECT_TRUE(same(at(drawn, 100, 100), (Rgb{0, 255, 0})));
  const std::uint64_t green = *drawn.hash;
  screen.recycle(std::move(drawn));

  move_pointer(100, 100);
  Frame pointed = grab(1);
  EXPECT_NE(*pointed.hash, green);
  screen.recycle(std::move(pointed));

  Frame other_level = grab(0);
  EXPECT_EQ(other_level.w, 1100);
  screen.recycle(std::move(other_level));

  screen.release();
  move_pointer(950, 530);
  Frame reopened = grab(1);
  EXPECT_TRUE(same(at(reopened, 100, 100), (Rgb{0, 255, 0})));
  // Kept frames and released buffers do not mix.
  Frame unrecycled = grab(1);
  EXPECT_EQ(*unrecycled.hash, *reopened.hash);
  EXPECT_EQ(unrecycled.pixels, reopened.pixels);
}

// Rows handed over while the frame is made are the frame's final rows, cursor
// included, top to bottom; encoded on the way they give the frame's JPEG.
TEST_F(X11ScreenTest, HandsOverTheFinishedRowsInOrderWhileGrabbing) {
  struct Recorder final : FrameRowSink {
    int w = 0, h = 0, next = 0, begins = 0;
    bool ordered = true;
    std::vector<std::uint8_t> pixels;
    void begin(int fw, int fh) override {
      w = fw, h = fh, next = 0, ++begins;
      pixels.assign(static_cast<std::size_t>(fw) * fh * 4, 0);
    }
    void rows(const std::uint8_t* p, int y0, int y1) override {
      ordered = ordered && y0 == next && y1 > y0 && y1 <= h;
      std::copy(p, p + static_cast<std::ptrdiff_t>(y1 - y0) * w * 4,
                pixels.begin() + static_cast<std::ptrdiff_t>(y0) * w * 4);
      next = y1;
    }
  };
  move_pointer(480, 270);  // the cursor in the picture
  X11Screen screen;
  for (const int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Recorder recorder;
    const auto frame = screen.grab_screen_rows(level, recorder);
    ASSERT_TRUE(frame);
    EXPECT_EQ(recorder.begins, 1);
    EXPECT_TRUE(recorder.ordered);
    EXPECT_EQ(recorder.next, frame->h);
    EXPECT_TRUE(recorder.pixels == frame->pixels);
    EXPECT_EQ(frame->hash, frame_hash(frame->pixels));

    StreamingFrameEncoder encoder(level);
    auto again = screen.grab_screen_rows(level, encoder);  // not reused: not recycled
    ASSERT_TRUE(again);
    EXPECT_EQ(encoder.finish(*again), encode_frame(again->pixels, again->w, again->h, level));
  }
}

TEST_F(X11ScreenTest, GrabsOnlyThePrimaryMonitorAndFollowsItsChanges) {
  int major = 0, minor = 0;
  if (!XRRQueryVersion(display_, &major, &minor) || (major == 1 && minor < 5)) {
    GTEST_SKIP() << "no RandR monitors";
  }
  const auto set_primary = [&](int x, int w) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    monitor->name = XInternAtom(display_, "PRIMARY-TEST", False);
    monitor->primary = True;
    monitor->x = x;
    monitor->y = 0;
    monitor->width = w;
    monitor->height = 1080;
    monitor->mwidth = 250;
    monitor->mheight = 280;
    XRRSetMonitor(display_, root_, monitor);
    XFree(monitor);
    XSync(display_, False);
  };
  const auto remove_primary = [&] {
    XRRDeleteMonitor(display_, root_, XInternAtom(display_, "PRIMARY-TEST", False));
    XSync(display_, False);
  };
  X11Screen screen;
  ASSERT_EQ(screen.grab_screen(2)->w, 1920);  // no primary monitor: the whole screen

  // A primary monitor over the right half: the frame shows the blue quadrant
  // at full size (960 is below every target width).
  set_primary(960, 960);
  const auto frame = screen.grab_screen(1);
  remove_primary();

  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->w, 960);
  EXPECT_EQ(frame->h, 1080);
  EXPECT_TRUE(same(at(*frame, 0, 0), kBlue));
  EXPECT_TRUE(same(at(*frame, 959, 500), kBlue));
  EXPECT_TRUE(same(at(*frame, 0, 1079), pattern(960, 1079)));
  // Gone again: the whole screen, in a segment of the old size again.
  const auto after = screen.grab_screen(1);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->w, 1600);

  // A monitor reaching past the screen's edge cannot be copied: the server's
  // refusal fails the frame, streamed or not, and nothing else.
  set_primary(1800, 960);
  StreamingFrameEncoder encoder(1);
  EXPECT_FALSE(screen.grab_screen_rows(1, encoder));
  EXPECT_FALSE(screen.grab_screen(1));
  remove_primary();
  const auto recovered = screen.grab_screen_rows(1, encoder);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(encoder.finish(*recovered),
            encode_frame(recovered->pixels, recovered->w, recovered->h, 1));
}

TEST_F(X11ScreenTest, OverlappingCaptureThreadsTakeTurns) {
  X11Screen screen;
  std::vector<std::thread> threads;
  std::vector<int> good(3, 0);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        if (const auto f = screen.grab_screen(t); f && same(at(*f, 0, 0), kRed)) ++good[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, (std::vector<int>{5, 5, 5}));
}

TEST(X11ScreenWithoutServer, GivesNoFrameWhenTheDisplayCannotBeOpened) {
  X11Screen screen(":987");
  EXPECT_FALSE(screen.grab_screen(1));
  EXPECT_FALSE(screen.grab_screen(1));  // tried again, still nothing
}

}  // namespace
}  // namespace vorlix
