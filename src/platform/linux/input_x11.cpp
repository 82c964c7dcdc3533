#include "platform/linux/input_x11.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/fatal.h"
#include "platform/linux/x11_injector.h"
#include "platform/linux/x11_handles.h"

namespace vorlix {
namespace {

namespace flags = input_flags;

struct MonitorsFreer {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Once this many records wait, a further list is dropped (a few texts of the
// longest kind). A list of a few records (a move, a click, a key) still gets
// in, up to a number of lists that only a stalled X server lets pile up.
constexpr std::size_t kMaxQueuedRecords = 1 << 17;
constexpr std::size_t kSmallList = 16;
constexpr std::size_t kMaxQueuedLists = 1 << 16;
// Under a steady stream the runner still confirms its position this often.
constexpr std::uint64_t kListsPerSync = 32;

}  // namespace

unsigned xft_dpi(const char* resources) {
  constexpr unsigned kDefault = 96;
  if (resources == nullptr) return kDefault;
  std::string_view rest(resources);
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name != "Xft.dpi") continue;
    const std::string value(line.substr(colon + 1));
    char* end = nullptr;
    const double dpi = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || !std::isfinite(dpi) || dpi < 1 || dpi > 10000) return kDefault;
    return static_cast<unsigned>(std::lround(dpi));
  }
  return kDefault;
}

unsigned long virtual_key_to_keysym(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + (vk - 0x70);
  switch (vk) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0D:
      return XK_Return;
    case 0x10:
      return XK_Shift_L;
    case 0x11:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    case 0x21:
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x2D:
      return XK_Insert;
    case 0x2E:
      return XK_Delete;
    case 0xA0:
      return XK_Shift_L;
    case 0xA1:
      return XK_Shift_R;
    case 0xA2:
      return XK_Control_L;
    case 0xA3:
      return XK_Control_R;
    case 0xA4:
      return XK_Alt_L;
    case 0xA5:
      return XK_Alt_R;
    case 0xAD:
      return XF86XK_AudioMute;
    case 0xAE:
      return XF86XK_AudioLowerVolume;
    case 0xAF:
      return XF86XK_AudioRaiseVolume;
    case 0xBA:
      return XK_semicolon;
    case 0xBB:
      return XK_equal;
    case 0xBC:
      return XK_comma;
    case 0xBD:
      return XK_minus;
    case 0xBE:
      return XK_period;
    case 0xBF:
      return XK_slash;
    case 0xC0:
      return XK_grave;
    case 0xDB:
      return XK_bracketleft;
    case 0xDC:
      return XK_backslash;
    case 0xDD:
      return XK_bracketright;
    case 0xDE:
      return XK_apostrophe;
    default:
      return 0;
  }
}

unsigned long code_point_to_keysym(char32_t cp) {
  switch (cp) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0A:
    case 0x0D:
      return XK_Return;
    case 0x1B:
      return XK_Escape;
    case 0x7F:
      return XK_Delete;
    default:
      break;
  }
  // Latin-1 keysyms equal their code points; everything else has the
  // generic Unicode form.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

// The caller's connection: metrics, pointer and resources. What the X server
// announces a change of (the root's size, monitors, resources) is kept until
// the notice comes; reading the notices costs no round trip.
class X11Input::Query {
 public:
  static std::unique_ptr<Query> open(const std::string& name) {
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) return nullptr;
    return std::make_unique<Query>(std::move(display));
  }

  explicit Query(DisplayPtr display)
      : display_(std::move(display)), root_(DefaultRootWindow(display_.get())) {
    Display* d = display_.get();
    // Monitors came with RandR 1.5; asking an older server is a fatal error.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    const bool randr =
        XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor);
    has_monitors_ = randr && (major > 1 || (major == 1 && minor >= 5));
    XSelectInput(d, root_, StructureNotifyMask | PropertyChangeMask);
    if (randr) {
      XRRSelectInput(d, root_,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSync(d, False);
  }

  // The flagged primary monitor, else the whole root window: the same area
  // the screen grab shows, so a phone's fractions land where it looked.
  Rect primary() {
    catch_up();
    if (!primary_) primary_ = read_primary();
    return *primary_;
  }

  Rect root_rect() {
    catch_up();
    if (!root_rect_) root_rect_ = read_root_rect();
    return *root_rect_;
  }

  unsigned dpi() {
    catch_up();
    if (!dpi_) {
      const auto text = resources();
      dpi_ = xft_dpi(text ? text->c_str() : nullptr);
    }
    return *dpi_;
  }

  bool pointer(int& x, int& y) {
    Window root_return = 0, child = 0;
    int win_x = 0, win_y = 0;
    unsigned mask = 0;
    return XQueryPointer(display_.get(), root_, &root_return, &child, &x, &y, &win_x, &win_y,
                         &mask);
  }

 private:
  // Drops what the notices that arrived so far have made stale.
  void catch_up() {
    Display* d = display_.get();
    while (XEventsQueued(d, QueuedAfterReading) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == PropertyNotify) {
        if (e.xproperty.atom == XA_RESOURCE_MANAGER) dpi_.reset();
        continue;
      }
      XRRUpdateConfiguration(&e);
      primary_.reset();
      root_rect_.reset();
    }
  }

  Rect read_primary() {
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsFreer> monitors(
        has_monitors_ ? XRRGetMonitors(display_.get(), root_, True, &count) : nullptr);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors.get()[i];
      if (m.primary) return Rect{m.x, m.y, m.width, m.height};
    }
    return root_rect();
  }

  Rect read_root_rect() {
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display_.get(), root_, &root_return, &x, &y, &w, &h, &border, &depth)) {
      return Rect{};
    }
    return Rect{0, 0, static_cast<int>(w), static_cast<int>(h)};
  }

  std::optional<std::string> resources() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_.get(), root_, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                           &type, &format, &items, &after, &data) != Success) {
      return std::nullopt;
    }
    XPtr<unsigned char> owned(data);
    if (type != XA_STRING || format != 8 || data == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), items);
  }

  DisplayPtr display_;
  Window root_;
  bool has_monitors_ = false;
  std::optional<Rect> primary_;
  std::optional<Rect> root_rect_;
  std::optional<unsigned> dpi_;
};

// The queue of lists and the thread that runs them in order.
class X11Input::Runner {
 public:
  explicit Runner(std::string display_name)
      : display_name_(std::move(display_name)), thread_([this] { loop(); }) {}

  // Drops what is queued and stops the list being typed.
  ~Runner() {
    stop_.request_stop();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }

  // `lands_at`: the root pixel the list's last absolute move goes to.
  // false when the queue is full and the list was dropped.
  bool push(std::vector<XStep> steps, std::optional<std::pair<int, int>> lands_at) {
    {
      std::lock_guard lock(mutex_);
      const bool fits = queued_records_ + steps.size() <= kMaxQueuedRecords ||
                        (steps.size() <= kSmallList && jobs_.size() < kMaxQueuedLists);
      if (!fits) return false;
      queued_records_ += steps.size();
      const std::uint64_t seq = ++queued_seq_;
      if (lands_at) {
        pointer_target_ = *lands_at;
        target_seq_ = seq;
      }
      jobs_.push_back(Job{seq, std::move(steps)});
    }
    wake_.notify_all();
    return true;
  }

  // Where the pointer goes while a queued move may not have reached the X
  // server yet: a relative move read now must start from there.
  std::optional<std::pair<int, int>> pending_pointer() {
    std::lock_guard lock(mutex_);
    if (target_seq_ > synced_seq_) return pointer_target_;
    return std::nullopt;
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return synced_seq_ == queued_seq_; });
  }

 private:
  struct Job {
    std::uint64_t seq = 0;
    std::vector<XStep> steps;
  };

  void loop() {
    set_thread_name("input");
    std::unique_ptr<X11Injector> injector;
    std::uint64_t unsynced = 0;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) break;  // stopping
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (!injector) injector = X11Injector::open(display_name_);
      if (injector) injector->run(job.steps, stop_.get_token());
      bool more = false;
      {
        std::lock_guard lock(mutex_);
        queued_records_ -= job.steps.size();
        more = !jobs_.empty();
      }
      if (++unsynced < kListsPerSync && more) continue;
      if (injector) injector->sync();
      unsynced = 0;
      {
        std::lock_guard lock(mutex_);
        synced_seq_ = job.seq;
      }
      idle_.notify_all();
    }
    if (injector) injector->give_back_keys();
  }

  const std::string display_name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::size_t queued_records_ = 0;
  std::uint64_t queued_seq_ = 0;
  std::uint64_t synced_seq_ = 0;
  std::uint64_t target_seq_ = 0;
  std::pair<int, int> pointer_target_;
  bool stopping_ = false;
  std::stop_source stop_;
  std::thread thread_;  // last: starts once the rest is ready
};

X11Input::X11Input(std::string display_name) : display_name_(std::move(display_name)) {}
X11Input::~X11Input() { close(); }

void X11Input::close() {
  closed_ = true;
  runner_.reset();
}

X11Input::Query* X11Input::query() {
  if (!query_) query_ = Query::open(display_name_);
  return query_.get();
}

void X11Input::send_input(std::span<const InputRecord> records) {
  if (closed_) return;
  Query* q = query();
  if (!q) return;
  std::vector<XStep> steps;
  steps.reserve(records.size());
  std::optional<std::pair<int, int>> lands_at;
  for (const InputRecord& r : records) {
    XStep step{r};
    if (r.type == InputRecord::Type::mouse && (r.flags & flags::mouse_move) &&
        (r.flags & flags::absolute)) {
      // 0..65535 spans the whole desk, or the primary monitor without the
      // virtual-desk flag.
      const Rect area = (r.flags & flags::virtual_desk) ? q->root_rect() : q->primary();
      const auto scale = [](std::int32_t v, int size) {
        return static_cast<int>(
            std::lround(std::clamp(v, 0, 65535) * (std::max(size, 1) - 1) / 65535.0));
      };
      step.x = area.x + scale(r.dx, area.w);
      step.y = area.y + scale(r.dy, area.h);
      lands_at = std::pair{step.x, step.y};
    }
    steps.push_back(step);
  }
  if (!runner_) runner_ = std::make_unique<Runner>(display_name_);
  const std::size_t count = steps.size();
  if (runner_->push(std::move(steps), lands_at)) {
    dropping_ = false;
  } else if (!dropping_) {
    dropping_ = true;
    std::fprintf(
        stderr, "input: too much input still to inject; dropping lists (this one of %zu)\n", count);
  }
}

ScreenMetrics X11Input::metrics() {
  Query* q = query();
  if (!q) return ScreenMetrics{};
  const Rect p = q->primary();
  const Rect root = q->root_rect();
  return ScreenMetrics{p.w, p.h, -p.x, -p.y, root.w, root.h};
}

bool X11Input::cursor_pos(Point& out) {
  Query* q = query();
  if (!q) return false;
  int x = 0, y = 0;
  if (auto pending = runner_ ? runner_->pending_pointer() : std::nullopt) {
    std::tie(x, y) = *pending;
  } else if (!q->pointer(x, y)) {
    return false;
  }
  const Rect p = q->primary();
  out = Point{x - p.x, y - p.y};
  return true;
}

unsigned X11Input::dpi() {
  Query* q = query();
  return q ? q->dpi() : xft_dpi(nullptr);
}

void X11Input::wait_idle() {
  if (runner_) runner_->wait_idle();
}

}  // namespace vorlix
