#include "platform/linux/screen_x11.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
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

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A request whose reply is read later, so that several can be on their way
// at once and the server goes from one to the next without waiting for us.
// A reply never read is discarded.
template <typename Cookie>
class Asked {
 public:
  Asked() = default;
  Asked(xcb_connection_t* c, Cookie cookie) : c_(c), cookie_(cookie) {}
  Asked(Asked&& other) noexcept : c_(std::exchange(other.c_, nullptr)), cookie_(other.cookie_) {}
  Asked& operator=(Asked&& other) noexcept {
    if (this != &other) {
      discard();
      c_ = std::exchange(other.c_, nullptr);
      cookie_ = other.cookie_;
    }
    return *this;
  }
  ~Asked() { discard(); }

  // The reply; null on an error or when nothing was asked.
  template <typename R>
  Reply<R> take(R* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    if (c_ == nullptr) return nullptr;
    xcb_generic_error_t* error = nullptr;
    Reply<R> reply(read(std::exchange(c_, nullptr), cookie_, &error));
    if (error != nullptr) {
      std::free(error);
      reply.reset();
    }
    return reply;
  }

 private:
  void discard() {
    if (c_ != nullptr) xcb_discard_reply(c_, cookie_.sequence);
    c_ = nullptr;
  }

  xcb_connection_t* c_ = nullptr;
  Cookie cookie_{};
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
  xcb_shm_seg_t segment() const { return static_cast<xcb_shm_seg_t>(info_.shmseg); }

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

// The primary monitor, asked for; RandR's primary, else the whole screen.
struct MonitorAsked {
  Asked<xcb_randr_get_monitors_cookie_t> monitors;
  Asked<xcb_get_geometry_cookie_t> screen;
};

MonitorAsked ask_primary_monitor(xcb_connection_t* c, xcb_window_t root,
                                 const Extensions& extensions) {
  MonitorAsked asked;
  if (extensions.monitors) asked.monitors = {c, xcb_randr_get_monitors(c, root, 1)};
  asked.screen = {c, xcb_get_geometry(c, root)};
  return asked;
}

std::optional<Rect> primary_monitor(MonitorAsked& asked) {
  if (const auto reply = asked.monitors.take(xcb_randr_get_monitors_reply)) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t& m = *it.data;
      if (m.primary) return Rect{m.x, m.y, m.width, m.height};
    }
  }
  const auto screen = asked.screen.take(xcb_get_geometry_reply);
  if (!screen) return std::nullopt;
  return Rect{0, 0, screen->width, screen->height};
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

// The source rows [y, y + h) of one strip of the copy.
struct Strip {
  int y = 0;
  int h = 0;
};

// The screen is copied in strips, all asked for at once, so that bands are
// made, and encoded, while the server still copies the rest. The first strip
// is small: it holds what the first bands need, and until it is in, nothing
// else can start.
std::vector<Strip> copy_strips(int h) {
  constexpr int kFirstRows = 32;
  constexpr int kRows = 128;
  std::vector<Strip> strips;
  for (int y = 0; y < h;) {
    const int rows = std::min(strips.empty() ? kFirstRows : kRows, h - y);
    strips.push_back({y, rows});
    y += rows;
  }
  return strips;
}

constexpr int kCopyFailed = -1;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Until at least `needed` rows are copied or the copy failed; gives what
// `copied` then holds. Mid-frame, a thread put to sleep can take far longer
// to wake up (up to a millisecond on a busy machine) than the next strip
// takes to come in, and the encoder waits for that band: a band waits
// spinning for a while first.
int wait_for_rows(std::atomic<int>& copied, int needed) {
  constexpr auto kSpin = std::chrono::microseconds(300);
  constexpr int kSpinsPerClockRead = 64;
  int have = copied;
  if (have == kCopyFailed || have >= needed) return have;
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  for (int spins = 1;; ++spins) {
    cpu_relax();
    have = copied;
    if (have == kCopyFailed || have >= needed) return have;
    if (spins % kSpinsPerClockRead == 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  for (; have != kCopyFailed && have < needed; have = copied) copied.wait(have);
  return have;
}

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
    // Xlib waits for each reply as it asks; the grab asks through XCB on the
    // same connection, so that its requests follow one another at once.
    xcb_connection_t* c = XGetXCBConnection(d);
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    return result;
  }

  explicit Connection(DisplayPtr display)
      : display_(std::move(display)),
        xcb_(XGetXCBConnection(display_.get())),
        root_(static_cast<xcb_window_t>(DefaultRootWindow(display_.get()))) {}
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
  // same place. One round trip instead of a copy of the screen, and none
  // when damage has come in already.
  bool unchanged_since_last(int level) {
    if (damage_ == 0 || !last_made_ || last_made_->level != level) return false;
    if (take_damage_events()) return false;
    MonitorAsked monitor_asked = ask_primary_monitor(xcb_, root_, extensions_);
    CursorAsked cursor_asked = ask_cursor();
    const std::optional<Rect> monitor = primary_monitor(monitor_asked);
    if (!monitor || !(*monitor == last_made_->monitor)) return false;
    const Reply<xcb_xfixes_get_cursor_image_reply_t> cursor =
        cursor_asked.take(xcb_xfixes_get_cursor_image_reply);
    if (!cursor || cursor_state(shown(cursor.get())) != last_made_->cursor) return false;
    // Asked after the replies above: every damage of drawing that the server
    // had done before has come in ahead of them.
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
    // The last frame's monitor is taken as still current, so that the pixels
    // are asked for at once, the monitor right behind them; a frame made on a
    // monitor that changed meanwhile is made again.
    std::optional<Rect> monitor = last_monitor_;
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
    if (!check) monitor = ask_monitor_now();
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
  using CursorAsked = Asked<xcb_xfixes_get_cursor_image_cookie_t>;

  // What decides the cursor's look in a frame: its image and hot spot
  // position on the screen. All zero: no cursor.
  struct CursorState {
    unsigned long serial = 0;
    int x = 0;
    int y = 0;
    bool operator==(const CursorState&) const = default;
  };
  static CursorState cursor_state(const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    if (cursor == nullptr) return {};
    return {cursor->cursor_serial, cursor->x, cursor->y};
  }
  // The cursor if it has an image to draw.
  static const xcb_xfixes_get_cursor_image_reply_t* shown(
      const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    return cursor != nullptr && cursor->width > 0 && cursor->height > 0 ? cursor : nullptr;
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

  std::optional<Rect> ask_monitor_now() {
    MonitorAsked asked = ask_primary_monitor(xcb_, root_, extensions_);
    return primary_monitor(asked);
  }

  CursorAsked ask_cursor() {
    if (!extensions_.fixes) return {};
    return {xcb_, xcb_xfixes_get_cursor_image(xcb_)};
  }

  // The frame of `monitor` into `pixels`, its rows handed to `sink` (if any)
  // as they are finished.
  Made make(int level, const Rect& monitor, bool check, std::vector<std::uint8_t>& pixels,
            BandWorkers& workers, FrameRowSink* sink) {
    Made made;
    if (!image_ || image_->image()->width != monitor.w || image_->image()->height != monitor.h) {
      image_.reset();
      image_ = ShmImage::create(display_.get(), monitor.w, monitor.h);
    }
    if (!image_ || !is_bgrx(*image_->image())) {
      if (check) made.checked = ask_monitor_now();
      return made;
    }
    const XImage* image = image_->image();
    const FrameGeometry geometry = frame_geometry(monitor.w, monitor.h, level);
    if (!scaler_ || scaler_->src_w() != monitor.w || scaler_->src_h() != monitor.h ||
        scaler_->dst_w() != geometry.w || scaler_->dst_h() != geometry.h) {
      scaler_.emplace(monitor.w, monitor.h, geometry.w, geometry.h);
    }
    const std::size_t bytes = static_cast<std::size_t>(geometry.w) * geometry.h * 4;
    pixels.resize(bytes);  // a recycled frame of this level has the size already
    hash_words_.resize((bytes + kFrameHashStride - 1) / kFrameHashStride);

    // Everything is asked for before the first reply is awaited: the cursor
    // (drawn into each band as the band is made), the strips of the copy,
    // and, behind the first strip, the monitor to check.
    CursorAsked cursor_asked = ask_cursor();
    const std::vector<Strip> strips = copy_strips(monitor.h);
    std::vector<Asked<xcb_shm_get_image_cookie_t>> copies;
    copies.reserve(strips.size());
    MonitorAsked monitor_asked;
    for (const Strip& strip : strips) {
      copies.emplace_back(xcb_,
                          xcb_shm_get_image(xcb_, root_, static_cast<std::int16_t>(monitor.x),
                                            static_cast<std::int16_t>(monitor.y + strip.y),
                                            static_cast<std::uint16_t>(monitor.w),
                                            static_cast<std::uint16_t>(strip.h), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, image_->segment(),
                                            static_cast<std::uint32_t>(strip.y) *
                                                static_cast<std::uint32_t>(image->bytes_per_line)));
      if (check && copies.size() == 1) {
        monitor_asked = ask_primary_monitor(xcb_, root_, extensions_);
      }
    }
    xcb_flush(xcb_);

    FrameRows rows{&*scaler_,
                   reinterpret_cast<const std::uint8_t*>(image->data),
                   static_cast<std::size_t>(image->bytes_per_line),
                   pixels.data(),
                   hash_words_.data(),
                   nullptr};
    // Jobs in the order they are handed out: the replies (on this thread),
    // the sink's start when the rows stream, then the bands top down. Each
    // band waits for the strips it is made of.
    const int bands = (geometry.h + kBandRows - 1) / kBandRows;
    const bool streams = sink != nullptr && workers.participants() >= 2;
    const int starts = streams ? 1 : 0;
    std::atomic<int> copied_rows{0};  // kCopyFailed: the copy failed
    enum : int { kPending, kDone, kAbandoned };
    std::vector<std::atomic<int>> band_state(static_cast<std::size_t>(bands));
    // The sink takes the finished bands in order, from the thread that
    // finished one or started the sink: a thread woken only to feed it would
    // keep the encoder waiting for the wake-up. Whoever holds the turn feeds
    // what is ready; a band finished meanwhile is looked for again after the
    // turn is given back, so none is left behind. The start holds it first.
    std::atomic<bool> feeding{true};
    int fed = 0;  // bands handed to the sink; read and written with the turn held
    const auto feed = [&] {
      do {
        for (; fed < bands && band_state[static_cast<std::size_t>(fed)] == kDone; ++fed) {
          const int y = fed * kBandRows;
          sink->rows(rows.row(y), y, std::min(y + kBandRows, geometry.h));
        }
        const int next = fed;  // fed is the next holder's once the turn is given back
        feeding = false;
        if (next == bands || band_state[static_cast<std::size_t>(next)] != kDone) return;
      } while (!feeding.exchange(true));
    };
    scratch_.resize(static_cast<std::size_t>(workers.participants()));
    workers.run(1 + starts + bands, [&](int job, int participant) {
      if (job == 0) {
        // Set before any band can start: bands wait for the first strip. A
        // cursor that cannot be read is left out.
        const Reply<xcb_xfixes_get_cursor_image_reply_t> cursor =
            cursor_asked.take(xcb_xfixes_get_cursor_image_reply);
        const xcb_xfixes_get_cursor_image_reply_t* drawn = shown(cursor.get());
        made.cursor = cursor_state(drawn);
        if (drawn != nullptr && place_cursor(*drawn, monitor, geometry.s)) rows.cursor = &cursor_;
        for (std::size_t i = 0; i < strips.size(); ++i) {
          const bool ok = copies[i].take(xcb_shm_get_image_reply) != nullptr;
          copied_rows = ok ? strips[i].y + strips[i].h : kCopyFailed;
          copied_rows.notify_all();
          // Also when the copy failed: a monitor that shrank fails it.
          if (i == 0 && check) made.checked = primary_monitor(monitor_asked);
          if (!ok) break;
        }
      } else if (job <= starts) {
        sink->begin(geometry.w, geometry.h);
        feed();
      } else {
        const int b = job - 1 - starts;
        const int y = b * kBandRows;
        const int y_end = std::min(y + kBandRows, geometry.h);
        const int needed = rows.source_rows_for(y_end);
        std::atomic<int>& state = band_state[static_cast<std::size_t>(b)];
        if (wait_for_rows(copied_rows, needed) == kCopyFailed) {
          state = kAbandoned;
        } else {
          rows.make(y, y_end, scratch_[static_cast<std::size_t>(participant)]);
          state = kDone;
          if (streams && !feeding.exchange(true)) feed();
        }
      }
    });
    if (copied_rows == kCopyFailed) return made;
    if (sink != nullptr && !streams) {
      sink->begin(geometry.w, geometry.h);
      sink->rows(pixels.data(), 0, geometry.h);
    }
    made.hash = frame_hash_words(hash_words_);
    return made;
  }

  // The image is converted and sized again only when it or its size changes.
  bool place_cursor(const xcb_xfixes_get_cursor_image_reply_t& cursor, const Rect& monitor,
                    double s) {
    const CursorPlacement place =
        cursor_placement(cursor.x - monitor.x, cursor.y - monitor.y, cursor.xhot, cursor.yhot,
                         cursor_size_, cursor_size_, s);
    cursor_.x = place.x;
    cursor_.y = place.y;
    if (!cursor_.pixels.empty() && cursor_.serial == cursor.cursor_serial &&
        cursor_.cx == place.cx && cursor_.cy == place.cy) {
      return true;
    }
    // XFixes hands out premultiplied ARGB words.
    const int cw = cursor.width;
    const int ch = cursor.height;
    const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(cw) * ch * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(cw) * ch; ++i) {
      bgra[i * 4 + 0] = static_cast<std::uint8_t>(argb[i]);
      bgra[i * 4 + 1] = static_cast<std::uint8_t>(argb[i] >> 8);
      bgra[i * 4 + 2] = static_cast<std::uint8_t>(argb[i] >> 16);
      bgra[i * 4 + 3] = static_cast<std::uint8_t>(argb[i] >> 24);
    }
    AreaScaler(cw, ch, place.cx, place.cy)
        .scale(bgra.data(), static_cast<std::size_t>(cw) * 4, cursor_.pixels);
    cursor_.serial = cursor.cursor_serial;
    cursor_.cx = place.cx;
    cursor_.cy = place.cy;
    return true;
  }

  DisplayPtr display_;
  xcb_connection_t* xcb_;  // the display's own: the same requests' stream
  xcb_window_t root_;
  Extensions extensions_;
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
