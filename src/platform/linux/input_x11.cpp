#include "platform/linux/input_x11.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlix {
namespace {

namespace flags = input_flags;

constexpr int kWheelDelta = 120;
// A saturated wheel value would be 17 million notches; nobody scrolls that
// far in one gesture, and the X server would be busy for minutes.
constexpr std::int64_t kMaxNotchesPerRecord = 100;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

template <class T>
struct XFreer {
  void operator()(T* p) const { XFree(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer<T>>;

struct MonitorsFreer {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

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

class X11Input::Connection {
  struct ScratchKey {
    KeyCode code;
    unsigned long keysym = 0;  // 0: as the keyboard had it
    std::uint64_t last_use = 0;
  };

 public:
  static std::unique_ptr<Connection> open(const std::string& name) {
    DisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
      return nullptr;
    }
    return std::make_unique<Connection>(std::move(display));
  }

  explicit Connection(DisplayPtr display)
      : display_(std::move(display)), root_(DefaultRootWindow(display_.get())) {
    // Monitors came with RandR 1.5; asking an older server is a fatal error.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    has_monitors_ = XRRQueryExtension(display_.get(), &event_base, &error_base) &&
                    XRRQueryVersion(display_.get(), &major, &minor) &&
                    (major > 1 || (major == 1 && minor >= 5));
    scratch_atom_ = XInternAtom(display_.get(), "_VORLIX_REMOTE_SCRATCH_KEYS", False);
    reclaim_leftover_scratch_keys();
    find_scratch_keys();
  }

  ~Connection() { restore_scratch_keys(); }

  // The flagged primary monitor, else the whole root window: the same area
  // the screen grab shows, so a phone's fractions land where it looked.
  Rect primary() {
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsFreer> monitors(
        has_monitors_ ? XRRGetMonitors(display_.get(), root_, True, &count) : nullptr);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors.get()[i];
      if (m.primary) return Rect{m.x, m.y, m.width, m.height};
    }
    return root_rect();
  }

  Rect root_rect() {
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display_.get(), root_, &root_return, &x, &y, &w, &h, &border, &depth)) {
      return Rect{};
    }
    return Rect{0, 0, static_cast<int>(w), static_cast<int>(h)};
  }

  bool pointer(int& x, int& y) {
    Window root_return = 0, child = 0;
    int win_x = 0, win_y = 0;
    unsigned mask = 0;
    return XQueryPointer(display_.get(), root_, &root_return, &child, &x, &y, &win_x, &win_y,
                         &mask);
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

  void send(std::span<const InputRecord> records) {
    char32_t pending_high = 0;  // 0: none
    for (const InputRecord& r : records) {
      if (r.type == InputRecord::Type::mouse) {
        mouse(r);
      } else if (r.flags & flags::key_unicode) {
        if (r.flags & flags::key_up) continue;  // typed whole on the press
        const char32_t unit = r.scan;
        if (is_high_surrogate(unit)) {
          pending_high = unit;
          continue;
        }
        // A lone surrogate has no character: it is dropped.
        if (is_low_surrogate(unit)) {
          if (pending_high != 0) {
            type_keysym(
                code_point_to_keysym(0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00)));
          }
          pending_high = 0;
          continue;
        }
        pending_high = 0;
        type_keysym(code_point_to_keysym(unit));
      } else {
        key(r);
      }
    }
    give_back_borrowed_key();
    XSync(display_.get(), False);
  }

 private:
  void mouse(const InputRecord& r) {
    Display* d = display_.get();
    if (r.flags & flags::mouse_move) {
      if (r.flags & flags::absolute) {
        // 0..65535 spans the whole desk, or the primary monitor without the
        // virtual-desk flag.
        const Rect area = (r.flags & flags::virtual_desk) ? root_rect() : primary();
        const auto scale = [](std::int32_t v, int size) {
          return static_cast<int>(
              std::lround(std::clamp(v, 0, 65535) * (std::max(size, 1) - 1) / 65535.0));
        };
        XTestFakeMotionEvent(d, DefaultScreen(d), area.x + scale(r.dx, area.w),
                             area.y + scale(r.dy, area.h), CurrentTime);
      } else {
        XTestFakeRelativeMotionEvent(d, r.dx, r.dy, CurrentTime);
      }
    }
    const auto button = [d](unsigned b, bool down) {
      XTestFakeButtonEvent(d, b, down, CurrentTime);
    };
    if (r.flags & flags::left_down) button(1, true);
    if (r.flags & flags::left_up) button(1, false);
    if (r.flags & flags::right_down) button(3, true);
    if (r.flags & flags::right_up) button(3, false);
    // Forward (positive) is button 4, a right tilt (positive) button 7.
    if (r.flags & flags::wheel) turn_wheel(wheel_rest_, r.mouse_data, 4, 5);
    if (r.flags & flags::hwheel) turn_wheel(hwheel_rest_, r.mouse_data, 7, 6);
  }

  void turn_wheel(std::int64_t& rest, std::int32_t data, unsigned positive, unsigned negative) {
    rest += data;
    std::int64_t notches = rest / kWheelDelta;
    rest -= notches * kWheelDelta;
    if (std::abs(notches) > kMaxNotchesPerRecord) {
      notches = notches > 0 ? kMaxNotchesPerRecord : -kMaxNotchesPerRecord;
    }
    const unsigned b = notches > 0 ? positive : negative;
    for (std::int64_t i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(display_.get(), b, True, CurrentTime);
      XTestFakeButtonEvent(display_.get(), b, False, CurrentTime);
    }
  }

  void key(const InputRecord& r) {
    const unsigned long keysym = virtual_key_to_keysym(r.vk);
    if (keysym == 0) return;
    const bool down = !(r.flags & flags::key_up);
    const KeyCode code = XKeysymToKeycode(display_.get(), keysym);
    if (code != 0) {
      XTestFakeKeyEvent(display_.get(), code, down, CurrentTime);
    } else if (down) {
      type_keysym(keysym);  // not on this keyboard: borrow a key for the tap
    }
  }

  // Keycodes without symbols, highest first: the keyboard has no key there,
  // so remapping them never changes what a real key types.
  void find_scratch_keys() {
    Display* d = display_.get();
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    XPtr<KeySym> map(
        XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code));
    if (!map) return;
    for (int code = max_code; code > min_code; --code) {
      const KeySym* syms = map.get() + (code - min_code) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
        scratch_.push_back(ScratchKey{static_cast<KeyCode>(code)});
      }
    }
    if (scratch_.empty()) {
      // A full keyboard: lend its last key for each character and give it
      // back at the end of the list.
      scratch_.push_back(ScratchKey{static_cast<KeyCode>(max_code)});
      borrowed_syms_.assign(map.get() + (max_code - min_code) * per_code,
                            map.get() + (max_code - min_code + 1) * per_code);
    }
  }

  // What a keycode types now: 0 for nothing, the keysym when every symbol it
  // has is that one, -1 (as unsigned) for anything else.
  unsigned long mapped_keysym(KeyCode code) {
    int per_code = 0;
    XPtr<KeySym> syms(XGetKeyboardMapping(display_.get(), code, 1, &per_code));
    unsigned long found = 0;
    for (int i = 0; syms && i < per_code; ++i) {
      const KeySym s = syms.get()[i];
      if (s == NoSymbol) continue;
      if (found != 0 && found != s) return static_cast<unsigned long>(-1);
      found = s;
    }
    return found;
  }

  // Types one keysym on a scratch key. The mapping stays until the key is
  // needed for another keysym (least recently used first) or the connection
  // closes: an application looks the keysym up only when it handles the
  // event, and by then an immediately restored mapping would turn the
  // character into nothing. Repeated characters reuse their key without a
  // new mapping.
  void type_keysym(unsigned long keysym) {
    Display* d = display_.get();
    ScratchKey* slot = nullptr;
    for (ScratchKey& k : scratch_) {
      if (k.keysym == keysym && mapped_keysym(k.code) == keysym) slot = &k;
    }
    if (slot == nullptr) {
      slot = least_recently_used_scratch_key();
      if (slot == nullptr) return;
      KeySym syms[2] = {keysym, keysym};
      XChangeKeyboardMapping(d, slot->code, 2, syms, 1);
      slot->keysym = keysym;
      note_scratch_keys();
    }
    slot->last_use = ++uses_;
    XTestFakeKeyEvent(d, slot->code, True, CurrentTime);
    XTestFakeKeyEvent(d, slot->code, False, CurrentTime);
    if (!borrowed_syms_.empty()) lend_back_ = true;
  }

  ScratchKey* least_recently_used_scratch_key() {
    while (!scratch_.empty()) {
      auto lru = std::min_element(
          scratch_.begin(), scratch_.end(),
          [](const ScratchKey& a, const ScratchKey& b) { return a.last_use < b.last_use; });
      if (!borrowed_syms_.empty()) return &*lru;
      // A keymap loaded since we looked may have put a real key there.
      const unsigned long now = mapped_keysym(lru->code);
      if (now == 0 || now == lru->keysym) return &*lru;
      scratch_.erase(lru);
    }
    return nullptr;
  }

  void give_back_borrowed_key() {
    if (!lend_back_) return;
    lend_back_ = false;
    XSync(display_.get(), False);
    XChangeKeyboardMapping(display_.get(), scratch_.front().code,
                           static_cast<int>(borrowed_syms_.size()), borrowed_syms_.data(), 1);
    scratch_.front().keysym = 0;
  }

  void restore_scratch_keys() {
    Display* d = display_.get();
    give_back_borrowed_key();
    for (ScratchKey& slot : scratch_) {
      // A keymap loaded since then has replaced ours; leave it alone.
      if (slot.keysym == 0 || mapped_keysym(slot.code) != slot.keysym) continue;
      KeySym none[1] = {NoSymbol};
      XChangeKeyboardMapping(d, slot.code, 1, none, 1);
      slot.keysym = 0;
    }
    note_scratch_keys();
    XSync(d, False);
  }

  // The scratch mappings are also noted on the root window: a process that
  // ends without closing us (fast exit, crash) leaves them there, and the
  // next connection gives those keys back before it looks for free ones.
  void note_scratch_keys() {
    if (!borrowed_syms_.empty()) return;  // lent only within one list
    std::vector<long> pairs;
    for (const ScratchKey& slot : scratch_) {
      if (slot.keysym == 0) continue;
      pairs.push_back(slot.code);
      pairs.push_back(static_cast<long>(slot.keysym));
    }
    if (pairs.empty()) {
      XDeleteProperty(display_.get(), root_, scratch_atom_);
    } else {
      XChangeProperty(display_.get(), root_, scratch_atom_, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(pairs.data()),
                      static_cast<int>(pairs.size()));
    }
  }

  void reclaim_leftover_scratch_keys() {
    Display* d = display_.get();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root_, scratch_atom_, 0, 4096, True, XA_INTEGER, &type, &format,
                           &items, &after, &data) != Success) {
      return;
    }
    XPtr<unsigned char> owned(data);
    if (type != XA_INTEGER || format != 32 || data == nullptr) return;
    // Xlib hands 32-bit items over as longs.
    const long* pairs = reinterpret_cast<const long*>(data);
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    for (unsigned long i = 0; i + 1 < items; i += 2) {
      const long code = pairs[i];
      if (code < min_code || code > max_code) continue;
      if (mapped_keysym(static_cast<KeyCode>(code)) != static_cast<unsigned long>(pairs[i + 1])) {
        continue;
      }
      KeySym none[1] = {NoSymbol};
      XChangeKeyboardMapping(d, static_cast<int>(code), 1, none, 1);
    }
    XSync(d, False);
  }

  DisplayPtr display_;
  Window root_;
  bool has_monitors_ = false;
  std::vector<ScratchKey> scratch_;
  std::vector<KeySym> borrowed_syms_;  // only when no key was free
  bool lend_back_ = false;
  std::uint64_t uses_ = 0;
  Atom scratch_atom_ = None;
  std::int64_t wheel_rest_ = 0;
  std::int64_t hwheel_rest_ = 0;
};

X11Input::X11Input(std::string display_name) : display_name_(std::move(display_name)) {}
X11Input::~X11Input() = default;

X11Input::Connection* X11Input::connection() {
  if (!connection_) connection_ = Connection::open(display_name_);
  return connection_.get();
}

void X11Input::send_input(std::span<const InputRecord> records) {
  if (Connection* c = connection()) c->send(records);
}

ScreenMetrics X11Input::metrics() {
  Connection* c = connection();
  if (!c) return ScreenMetrics{};
  const Rect p = c->primary();
  const Rect root = c->root_rect();
  return ScreenMetrics{p.w, p.h, -p.x, -p.y, root.w, root.h};
}

bool X11Input::cursor_pos(Point& out) {
  Connection* c = connection();
  if (!c) return false;
  int x = 0, y = 0;
  if (!c->pointer(x, y)) return false;
  const Rect p = c->primary();
  out = Point{x - p.x, y - p.y};
  return true;
}

unsigned X11Input::dpi() {
  Connection* c = connection();
  const auto resources = c ? c->resources() : std::nullopt;
  return xft_dpi(resources ? resources->c_str() : nullptr);
}

}  // namespace vorlix
