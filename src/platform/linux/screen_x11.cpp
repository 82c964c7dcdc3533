#include "platform/linux/screen_x11.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/capture.h"
#include "platform/linux/area_scaler.h"
#include "platform/linux/band_workers.h"

namespace vorlix {

namespace {

// Xlib's default error handler ends the process. A protocol error on our own
// connection (a monitor resized between the geometry query and the grab, say)
// must only fail the frame, so errors of the display that this thread is
// working on are recorded instead; all others go to the handler before ours.
thread_local Display* t_trapped_display = nullptr;
thread_local bool t_trapped_error = false;
XErrorHandler g_previous_handler = nullptr;

int trap_error(Display* display, XErrorEvent* event) {
  if (display == t_trapped_display) {
    t_trapped_error = true;
    return 0;
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display)
      : outer_display_(t_trapped_display), outer_error_(t_trapped_error) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(trap_error); });
    t_trapped_display = display;
    t_trapped_error = false;
  }
  ~ErrorTrap() {
    t_trapped_display = outer_display_;
    t_trapped_error = outer_error_ || t_trapped_error;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed() const { return t_trapped_error; }

 private:
  Display* outer_display_;
  bool outer_error_;
};

struct DisplayCloser {
  void operator()(Display* display) const {
    ErrorTrap trap(display);
    XCloseDisplay(display);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

// A ZPixmap image whose pixels live in a System V segment shared with the
// server, so a grab costs one copy on the server side and none in Xlib.
class ShmImage {
 public:
  explicit ShmImage(Display* display) : display_(display) {
    info_.shmid = -1;
    info_.shmaddr = nullptr;
  }

  static std::unique_ptr<ShmImage> create(Display* display, int w, int h) {
    const int screen = DefaultScreen(display);
    auto result = std::make_unique<ShmImage>(display);
    result->image_ =
        XShmCreateImage(display, DefaultVisual(display, screen),
                        static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                        &result->info_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (result->image_ == nullptr) return nullptr;
    const std::size_t bytes =
        static_cast<std::size_t>(result->image_->bytes_per_line) * result->image_->height;
    result->info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (result->info_.shmid < 0) return nullptr;
    void* address = shmat(result->info_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    result->info_.shmaddr = result->image_->data = static_cast<char*>(address);
    result->info_.readOnly = False;
    ErrorTrap trap(display);
    const bool attached = XShmAttach(display, &result->info_) != 0;
    XSync(display, False);
    if (!attached || trap.failed()) return nullptr;
    result->attached_ = true;
    // Both sides are attached: marked now, the segment goes with the last
    // detach, also when the process dies without cleaning up.
    shmctl(result->info_.shmid, IPC_RMID, nullptr);
    result->info_.shmid = -1;
    return result;
  }

  ~ShmImage() {
    if (attached_) {
      ErrorTrap trap(display_);
      XShmDetach(display_, &info_);
      XSync(display_, False);
    }
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment is not Xlib's to free
      XDestroyImage(image_);
    }
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    if (info_.shmid >= 0) shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  XImage* image() const { return image_; }

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

bool is_bgrx(const XImage& image) {
  return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
         image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

// What a connection may ask of the server.
struct Extensions {
  bool fixes = false;     // the cursor image
  bool monitors = false;  // RandR 1.5 monitors
  bool damage = false;    // which parts of the screen were drawn on
  int damage_event_base = 0;

  static Extensions query(Display* d) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    Extensions result;
    result.fixes = XFixesQueryExtension(d, &event_base, &error_base) &&
                   XFixesQueryVersion(d, &major, &minor) && major >= 1;
    result.monitors = XRRQueryExtension(d, &event_base, &error_base) &&
                      XRRQueryVersion(d, &major, &minor) &&
                      (major > 1 || (major == 1 && minor >= 5));
    result.damage = XDamageQueryExtension(d, &result.damage_event_base, &error_base) &&
                    XDamageQueryVersion(d, &major, &minor) && major >= 1;
    return result;
  }
};

bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::optional<Rect> primary_monitor(Display* d, const Extensions& extensions) {
  if (extensions.monitors) {
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(d, DefaultRootWindow(d), True, &count), &XRRFreeMonitors);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors.get()[i];
      if (m.primary) return Rect{m.x, m.y, m.width, m.height};
    }
  }
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned w = 0;
  unsigned h = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth)) {
    return std::nullopt;
  }
  return Rect{0, 0, static_cast<int>(w), static_cast<int>(h)};
}

// The cursor as drawn into frames: premultiplied BGRA at its frame size.
struct CursorOverlay {
  unsigned long serial = 0;  // XFixes' number of the image it was made from
  std::vector<std::uint8_t> pixels;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

// Premultiplied "over": the cursor's colour plus what shows through it. Only
// the frame rows [y_begin, y_end) are touched; row y_begin is at `rows`.
void blend_cursor(const CursorOverlay& cursor, int frame_w, int y_begin, int y_end,
                  std::uint8_t* rows) {
  const int x0 = std::max(cursor.x, 0);
  const int y0 = std::max(cursor.y, y_begin);
  const int x1 =
      static_cast<int>(std::min<long long>(static_cast<long long>(cursor.x) + cursor.cx, frame_w));
  const int y1 =
      static_cast<int>(std::min<long long>(static_cast<long long>(cursor.y) + cursor.cy, y_end));
  for (int row = y0; row < y1; ++row) {
    const std::uint8_t* src = &cursor.pixels[(static_cast<std::size_t>(row - cursor.y) * cursor.cx +
                                              static_cast<std::size_t>(x0 - cursor.x)) *
                                             4];
    std::uint8_t* dst = rows + (static_cast<std::size_t>(row - y_begin) * frame_w + x0) * 4;
    for (int col = x0; col < x1; ++col, src += 4, dst += 4) {
      const unsigned keep = 255u - src[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = src[c] + (dst[c] * keep + 127u) / 255u;
        dst[c] = static_cast<std::uint8_t>(std::min(v, 255u));
      }
    }
  }
}

// The frame's rows, made band by band: scaled (or copied), the cursor drawn
// over them, and their hash words sampled while they are still in the core's
// cache.
struct FrameRows {
  const AreaScaler* scaler;
  const std::uint8_t* src;
  std::size_t src_stride;
  std::uint8_t* dst;
  std::uint32_t* hash_words;
  const CursorOverlay* cursor;  // null: none drawn

  std::size_t row_bytes() const { return static_cast<std::size_t>(scaler->dst_w()) * 4; }
  std::uint8_t* row(int y) const { return dst + static_cast<std::size_t>(y) * row_bytes(); }

  // The source rows that output rows up to y_end are made of.
  int source_rows_for(int y_end) const {
    const long long h = scaler->src_h();
    const long long needed =
        (static_cast<long long>(y_end) * h + scaler->dst_h() - 1) / scaler->dst_h() + 1;
    return static_cast<int>(std::min(needed, h));
  }

  void make(int y_begin, int y_end, std::vector<std::uint8_t>& scratch) const {
    scaler->scale_rows(src, src_stride, y_begin, y_end, row(y_begin), scratch);
    if (cursor != nullptr) blend_cursor(*cursor, scaler->dst_w(), y_begin, y_end, row(y_begin));
    sample(y_begin, y_end);
  }

  // Rows end on a multiple of 4, as every sampled word begins: no word
  // straddles two bands.
  void sample(int y_begin, int y_end) const {
    const std::size_t begin = static_cast<std::size_t>(y_begin) * row_bytes();
    const std::size_t end = static_cast<std::size_t>(y_end) * row_bytes();
    std::size_t k = (begin + kFrameHashStride - 1) / kFrameHashStride;
    for (std::size_t o = k * kFrameHashStride; o < end; o += kFrameHashStride, ++k) {
      hash_words[k] = frame_hash_word(dst + o);
    }
  }
};

constexpr int kBandRows = 16;  // a band's rows stay in the core's cache until sampled
// The screen is copied in this many strips, so that the first bands can be
// made, and encoded, while the server still copies the rest. Each strip is a
// round trip: a few suffice.
constexpr int kCopyStrips = 4;

}  // namespace

int system_cursor_size(const char* resource_manager_string) {
  auto parse = [](std::string_view text) -> int {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
  };
  if (resource_manager_string != nullptr) {
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resource_manager_string);
    int size = 0;
    if (db != nullptr) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(db, "Xcursor.size", "Xcursor.Size", &type, &value) &&
          value.addr != nullptr) {
        size = parse(value.addr);
      }
      XrmDestroyDatabase(db);
    }
    if (size > 0) return size;
  }
  if (const char* env = std::getenv("XCURSOR_SIZE"); env != nullptr) {
    if (const int size = parse(env); size > 0) return size;
  }
  return 32;
}

class X11Screen::Connection {
 public:
  static std::unique_ptr<Connection> open(const std::string& name) {
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) return nullptr;
    Display* d = display.get();
    if (!XShmQueryExtension(d)) return nullptr;
    auto result = std::make_unique<Connection>(std::move(display));
    result->extensions_ = Extensions::query(d);
    result->cursor_size_ = system_cursor_size(XResourceManagerString(d));
    if (result->extensions_.fixes && result->extensions_.damage) {
      ErrorTrap trap(d);
      result->damage_ = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
      XSync(d, False);
      if (trap.failed()) result->damage_ = 0;
    }
    // Asks for the monitor while the first one waits for the pixels.
    DisplayPtr second(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (second) {
      result->second_extensions_ = Extensions::query(second.get());
      result->second_ = std::move(second);
    }
    return result;
  }

  explicit Connection(DisplayPtr display) : display_(std::move(display)) {}
  ~Connection() {
    image_.reset();  // detaches while the display is still open
    if (damage_ != 0) {
      ErrorTrap trap(display_.get());
      XDamageDestroy(display_.get(), damage_);
    }
  }

  // Whether a grab at this level now would give the last frame made, pixel
  // for pixel: nothing drawn on the screen since (as the server's damage
  // reports tell), the same monitor, and the cursor the same image at the
  // same place. A few small round trips instead of a copy of the screen.
  bool unchanged_since_last(int level) {
    if (damage_ == 0 || !last_made_ || last_made_->level != level) return false;
    Display* d = display_.get();
    ErrorTrap trap(d);
    const std::optional<Rect> monitor = primary_monitor(d, extensions_);
    if (!monitor || !(*monitor == last_made_->monitor)) return false;
    CursorImagePtr cursor = read_cursor(d);
    if (trap.failed() || cursor_state(cursor.get()) != last_made_->cursor) return false;
    // Asked after the round trips above: every damage of drawing that the
    // server had done before has come in with their replies.
    return !take_damage_events();
  }

  // The frame that the last grab made, as a frame handed back describes it.
  bool is_last_made(const Frame& frame) const {
    return last_made_ && frame.hash && *frame.hash == last_made_->hash &&
           frame.w == last_made_->w && frame.h == last_made_->h;
  }

  Frame last_made_frame(std::vector<std::uint8_t>&& pixels) const {
    Frame frame;
    frame.w = last_made_->w;
    frame.h = last_made_->h;
    frame.pixels = std::move(pixels);
    frame.hash = last_made_->hash;
    return frame;
  }

  // spare_pixels: memory for the frame, taken when the grab gets that far.
  std::optional<Frame> grab(int level, std::vector<std::uint8_t>& spare_pixels,
                            BandWorkers& workers, FrameRowSink* sink) {
    // With a second connection the last frame's monitor is taken as still
    // current, so the first one asks for the pixels at once while the second
    // asks for the monitor; a frame made on a monitor that changed meanwhile
    // is made again.
    std::optional<Rect> monitor = second_ ? last_monitor_ : std::nullopt;
    bool check = monitor.has_value();
    last_monitor_.reset();
    last_made_.reset();
    if (damage_ != 0) {
      // Drawing from here on is reported for the next frame; what came
      // before is in this one.
      ErrorTrap trap(display_.get());
      take_damage_events();
      XDamageSubtract(display_.get(), damage_, None, None);
    }
    if (!check) {
      ErrorTrap trap(display_.get());
      monitor = primary_monitor(display_.get(), extensions_);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!monitor || monitor->w < 1 || monitor->h < 1) return std::nullopt;
      const Made made = make(level, *monitor, check, spare_pixels, workers, sink);
      if (check && !(made.checked && *made.checked == *monitor)) {
        monitor = made.checked;  // asked afresh: no further check
        check = false;
        continue;
      }
      if (!made.hash) return std::nullopt;
      last_monitor_ = monitor;
      const FrameGeometry geometry = frame_geometry(monitor->w, monitor->h, level);
      last_made_ = LastMade{level, *monitor, geometry.w, geometry.h, *made.hash, made.cursor};
      Frame frame;
      frame.w = geometry.w;
      frame.h = geometry.h;
      frame.pixels = std::move(spare_pixels);
      frame.hash = made.hash;
      return frame;
    }
    return std::nullopt;
  }

 private:
  using CursorImagePtr = std::unique_ptr<XFixesCursorImage, XFreeDeleter>;

  // What decides the cursor's look in a frame: its image and hot spot
  // position on the screen. All zero: no cursor.
  struct CursorState {
    unsigned long serial = 0;
    int x = 0;
    int y = 0;
    bool operator==(const CursorState&) const = default;
  };
  static CursorState cursor_state(const XFixesCursorImage* cursor) {
    if (cursor == nullptr) return {};
    return {cursor->cursor_serial, cursor->x, cursor->y};
  }

  struct Made {
    std::optional<std::uint64_t> hash;  // none: no frame
    std::optional<Rect> checked;        // the primary monitor, asked meanwhile
    CursorState cursor;
  };

  struct LastMade {
    int level = 0;
    Rect monitor;
    int w = 0;
    int h = 0;
    std::uint64_t hash = 0;
    CursorState cursor;
  };

  // Reads the events that have arrived; true if damage was reported among
  // them. Only damage is asked for on this connection.
  bool take_damage_events() {
    Display* d = display_.get();
    bool damaged = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == extensions_.damage_event_base + XDamageNotify) damaged = true;
    }
    return damaged;
  }

  // The frame of `monitor` into `pixels`, its rows handed to `sink` (if any)
  // as they are finished.
  Made make(int level, const Rect& monitor, bool check, std::vector<std::uint8_t>& pixels,
            BandWorkers& workers, FrameRowSink* sink) {
    Made made;
    Display* d = display_.get();
    ErrorTrap trap(d);
    if (!image_ || image_->image()->width != monitor.w || image_->image()->height != monitor.h) {
      image_.reset();
      image_ = ShmImage::create(d, monitor.w, monitor.h);
    }
    if (!image_ || !is_bgrx(*image_->image())) {
      if (check) made.checked = check_monitor();
      return made;
    }
    XImage* image = image_->image();
    const FrameGeometry geometry = frame_geometry(monitor.w, monitor.h, level);
    if (!scaler_ || scaler_->src_w() != monitor.w || scaler_->src_h() != monitor.h ||
        scaler_->dst_w() != geometry.w || scaler_->dst_h() != geometry.h) {
      scaler_.emplace(monitor.w, monitor.h, geometry.w, geometry.h);
    }
    const std::size_t bytes = static_cast<std::size_t>(geometry.w) * geometry.h * 4;
    pixels.resize(bytes);  // a recycled frame of this level has the size already
    hash_words_.resize((bytes + kFrameHashStride - 1) / kFrameHashStride);
    // The cursor first: it is drawn into each band as the band is made. A
    // cursor that cannot be read is left out.
    CursorImagePtr cursor = extensions_.fixes ? read_cursor(d) : nullptr;
    made.cursor = cursor_state(cursor.get());
    const bool with_cursor = cursor && place_cursor(*cursor, monitor, geometry.s);
    const FrameRows rows{&*scaler_,
                         reinterpret_cast<const std::uint8_t*>(image->data),
                         static_cast<std::size_t>(image->bytes_per_line),
                         pixels.data(),
                         hash_words_.data(),
                         with_cursor ? &cursor_ : nullptr};

    // Jobs in the order they are handed out: the copy (on this thread), the
    // sink's feed when the rows stream, the check of the monitor, then the
    // bands top down. Each band waits for the strips it is made of; the feed
    // hands the bands to the sink in order as they are done.
    const int bands = (geometry.h + kBandRows - 1) / kBandRows;
    const bool streams = sink != nullptr && workers.participants() >= 2;
    const int feeds = streams ? 1 : 0;
    const int questions = check ? 1 : 0;
    constexpr int kFailed = -1;
    std::atomic<int> copied_rows{0};  // kFailed: the copy failed
    enum : int { kPending, kDone, kAbandoned };
    std::vector<std::atomic<int>> band_state(static_cast<std::size_t>(bands));
    scratch_.resize(static_cast<std::size_t>(workers.participants()));
    workers.run(1 + feeds + questions + bands, [&](int job, int participant) {
      if (job == 0) {
        const int strip = (monitor.h + kCopyStrips - 1) / kCopyStrips;
        for (int y = 0; y < monitor.h; y += strip) {
          XImage part = *image;
          part.height = std::min(strip, monitor.h - y);
          part.data = image->data + static_cast<std::size_t>(y) * image->bytes_per_line;
          const bool ok =
              XShmGetImage(d, DefaultRootWindow(d), &part, monitor.x, monitor.y + y, AllPlanes) &&
              !trap.failed();
          copied_rows = ok ? y + part.height : kFailed;
          copied_rows.notify_all();
          if (!ok) break;
        }
      } else if (job <= feeds) {
        sink->begin(geometry.w, geometry.h);
        for (int b = 0; b < bands; ++b) {
          std::atomic<int>& state = band_state[static_cast<std::size_t>(b)];
          state.wait(kPending);
          if (state != kDone) return;
          const int y = b * kBandRows;
          const int y_end = std::min(y + kBandRows, geometry.h);
          sink->rows(rows.row(y), y, y_end);
        }
      } else if (job <= feeds + questions) {
        made.checked = check_monitor();
      } else {
        const int b = job - 1 - feeds - questions;
        const int y = b * kBandRows;
        const int y_end = std::min(y + kBandRows, geometry.h);
        const int needed = rows.source_rows_for(y_end);
        std::atomic<int>& state = band_state[static_cast<std::size_t>(b)];
        for (int have = copied_rows; have != kFailed && have < needed; have = copied_rows) {
          copied_rows.wait(have);
        }
        if (copied_rows == kFailed) {
          state = kAbandoned;
        } else {
          rows.make(y, y_end, scratch_[static_cast<std::size_t>(participant)]);
          state = kDone;
        }
        state.notify_all();
      }
    });
    if (copied_rows == kFailed) return made;
    if (sink != nullptr && !streams) {
      sink->begin(geometry.w, geometry.h);
      sink->rows(pixels.data(), 0, geometry.h);
    }
    made.hash = frame_hash_words(hash_words_);
    return made;
  }

  // The primary monitor as the second connection finds it.
  std::optional<Rect> check_monitor() {
    ErrorTrap trap(second_.get());
    return primary_monitor(second_.get(), second_extensions_);
  }

  // A cursor that cannot be read is left out; the frame stands without it.
  static CursorImagePtr read_cursor(Display* d) {
    ErrorTrap trap(d);
    CursorImagePtr cursor(XFixesGetCursorImage(d));
    if (!cursor || cursor->width == 0 || cursor->height == 0 || trap.failed()) return nullptr;
    return cursor;
  }

  // The image is converted and sized again only when it or its size changes.
  bool place_cursor(const XFixesCursorImage& cursor, const Rect& monitor, double s) {
    const CursorPlacement place =
        cursor_placement(cursor.x - monitor.x, cursor.y - monitor.y, cursor.xhot, cursor.yhot,
                         cursor_size_, cursor_size_, s);
    cursor_.x = place.x;
    cursor_.y = place.y;
    if (!cursor_.pixels.empty() && cursor_.serial == cursor.cursor_serial &&
        cursor_.cx == place.cx && cursor_.cy == place.cy) {
      return true;
    }
    // XFixes hands out premultiplied ARGB words, one per unsigned long.
    const int cw = cursor.width;
    const int ch = cursor.height;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(cw) * ch * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(cw) * ch; ++i) {
      const auto argb = static_cast<std::uint32_t>(cursor.pixels[i]);
      bgra[i * 4 + 0] = static_cast<std::uint8_t>(argb);
      bgra[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
      bgra[i * 4 + 2] = static_cast<std::uint8_t>(argb >> 16);
      bgra[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    AreaScaler(cw, ch, place.cx, place.cy)
        .scale(bgra.data(), static_cast<std::size_t>(cw) * 4, cursor_.pixels);
    cursor_.serial = cursor.cursor_serial;
    cursor_.cx = place.cx;
    cursor_.cy = place.cy;
    return true;
  }

  DisplayPtr display_;
  DisplayPtr second_;  // null: the monitor is asked first, on the first one
  Extensions extensions_;
  Extensions second_extensions_;
  std::optional<Rect> last_monitor_;  // of the last frame made
  Damage damage_ = 0;                 // on the root window; 0: every grab copies the screen
  std::optional<LastMade> last_made_;
  int cursor_size_ = 32;
  std::unique_ptr<ShmImage> image_;
  std::optional<AreaScaler> scaler_;
  CursorOverlay cursor_;
  std::vector<std::vector<std::uint8_t>> scratch_;  // one per participant of the bands
  std::vector<std::uint32_t> hash_words_;
};

X11Screen::X11Screen(std::string display_name) : display_name_(std::move(display_name)) {}

X11Screen::~X11Screen() = default;

std::optional<Frame> X11Screen::grab_screen(int quality_level) {
  return grab(quality_level, nullptr);
}

std::optional<Frame> X11Screen::grab_screen_rows(int quality_level, FrameRowSink& sink) {
  return grab(quality_level, &sink);
}

std::optional<Frame> X11Screen::grab(int quality_level, FrameRowSink* sink) {
  std::lock_guard lock(mutex_);
  if (!connection_) connection_ = Connection::open(display_name_);
  if (!connection_) return std::nullopt;
  if (!workers_) {
    workers_ = std::make_unique<BandWorkers>(band_helpers_for(std::thread::hardware_concurrency()));
  }
  if (spare_is_last_made_ && connection_->unchanged_since_last(quality_level)) {
    spare_is_last_made_ = false;
    return connection_->last_made_frame(std::move(spare_pixels_));
  }
  spare_is_last_made_ = false;
  return connection_->grab(quality_level, spare_pixels_, *workers_, sink);
}

void X11Screen::recycle(Frame&& frame) {
  std::lock_guard lock(mutex_);
  spare_is_last_made_ = connection_ && connection_->is_last_made(frame);
  spare_pixels_ = std::move(frame.pixels);
}

void X11Screen::release() {
  std::lock_guard lock(mutex_);
  connection_.reset();
  spare_pixels_ = {};
  spare_is_last_made_ = false;
}

}  // namespace vorlix
