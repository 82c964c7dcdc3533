#include "platform/linux/x11_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/linux/input_x11.h"
#include "platform/linux/x11_handles.h"

namespace vorlix {
namespace {

namespace flags = input_flags;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWheelDelta = 120;
// A saturated wheel value would be 17 million notches; nobody scrolls that
// far in one gesture, and the X server would be busy for minutes.
constexpr std::int64_t kMaxNotchesPerRecord = 100;

// How long a spare key keeps the character it last typed. An application
// turns a key event into a character only when it handles the event, with
// the keyboard mapping of that moment; a key given another character before
// then would type that one instead. The wait is spent only when every spare
// key is in use and one must change.
constexpr auto kSettleTime = std::chrono::milliseconds(150);

// Modifiers that choose another level of a key or another case: with any of
// them on, a character typed on the keyboard's own key could come out changed.
constexpr unsigned kLevelModifiers = ShiftMask | LockMask | Mod3Mask | Mod5Mask;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The symbols of every keycode of the keyboard, per_code of them each.
struct KeyboardMap {
  int min_code = 0;
  int max_code = 0;
  int per_code = 0;
  XPtr<KeySym> syms;

  static KeyboardMap read(Display* d) {
    KeyboardMap map;
    XDisplayKeycodes(d, &map.min_code, &map.max_code);
    map.syms.reset(XGetKeyboardMapping(d, static_cast<KeyCode>(map.min_code),
                                       map.max_code - map.min_code + 1, &map.per_code));
    return map;
  }
  const KeySym* of(int code) const { return syms.get() + (code - min_code) * per_code; }
};

// Where the keyboard has a keysym: the key, and whether Shift is needed.
struct OwnKey {
  KeyCode code = 0;
  bool shifted = false;
};

}  // namespace

class X11Injector::Impl {
  struct ScratchKey {
    explicit ScratchKey(KeyCode c) : code(c) {}
    KeyCode code;
    unsigned long keysym = 0;  // 0: as the keyboard had it
    std::uint64_t last_use = 0;
    std::optional<SteadyClock::time_point> pressed_at;
  };

 public:
  explicit Impl(DisplayPtr display)
      : display_(std::move(display)), root_(DefaultRootWindow(display_.get())) {
    scratch_atom_ = XInternAtom(display_.get(), "_VORLIX_REMOTE_SCRATCH_KEYS", False);
    reclaim_leftover_scratch_keys();
    find_scratch_keys();
  }

  ~Impl() { restore_scratch_keys(); }

  void run(std::span<const XStep> steps) {
    keyboard_read_ = false;
    char32_t pending_high = 0;  // 0: none
    for (const XStep& step : steps) {
      const InputRecord& r = step.record;
      if (r.type == InputRecord::Type::mouse) {
        mouse(step);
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
    end_text();
    XFlush(display_.get());
  }

  void sync() { XSync(display_.get(), False); }

 private:
  void mouse(const XStep& step) {
    Display* d = display_.get();
    const InputRecord& r = step.record;
    if (r.flags & flags::mouse_move) {
      if (r.flags & flags::absolute) {
        XTestFakeMotionEvent(d, DefaultScreen(d), step.x, step.y, CurrentTime);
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
    read_keyboard();
    const bool down = !(r.flags & flags::key_up);
    if (auto it = own_keys_.find(keysym); it != own_keys_.end()) {
      XTestFakeKeyEvent(display_.get(), it->second.code, down, CurrentTime);
    } else if (down) {
      type_on_scratch_key(keysym);  // not on this keyboard: a spare key taps it
    }
  }

  // One character. On the keyboard's own key when it has one and no
  // modifier of the moment changes what that key types; else on a spare key.
  void type_keysym(unsigned long keysym) {
    read_keyboard();
    start_text();
    Display* d = display_.get();
    const auto it = own_keys_.find(keysym);
    if (it == own_keys_.end() || !levels_plain_ || (it->second.shifted && shift_code_ == 0)) {
      type_on_scratch_key(keysym);
      return;
    }
    if (it->second.shifted) XTestFakeKeyEvent(d, shift_code_, True, CurrentTime);
    XTestFakeKeyEvent(d, it->second.code, True, CurrentTime);
    XTestFakeKeyEvent(d, it->second.code, False, CurrentTime);
    if (it->second.shifted) XTestFakeKeyEvent(d, shift_code_, False, CurrentTime);
  }

  // The keyboard as it is now, once per list: its own keys (a keymap may
  // have been loaded since the last list) and the modifiers that are on.
  void read_keyboard() {
    if (keyboard_read_) return;
    keyboard_read_ = true;
    own_keys_.clear();
    shift_code_ = 0;
    const KeyboardMap map = KeyboardMap::read(display_.get());
    if (!map.syms) return;
    const int min_code = map.min_code, max_code = map.max_code, per_code = map.per_code;
    const auto syms_of = [&map](int code) { return map.of(code); };
    check_scratch_keys(syms_of, per_code);
    const auto is_scratch = [this](int code) {
      return std::any_of(scratch_.begin(), scratch_.end(),
                         [code](const ScratchKey& k) { return k.code == code; });
    };
    // Unshifted first, lowest keycode first: the main block before the
    // keypad, whose keys follow Num Lock rather than Shift.
    for (int level = 0; level < std::min(per_code, 2); ++level) {
      for (int code = min_code; code <= max_code; ++code) {
        const KeySym* syms = syms_of(code);
        if (is_scratch(code) || IsKeypadKey(syms[0]) || IsPrivateKeypadKey(syms[0])) continue;
        const KeySym s = syms[level];
        if (s != NoSymbol) own_keys_.try_emplace(s, OwnKey{static_cast<KeyCode>(code), level == 1});
      }
    }
    if (auto it = own_keys_.find(XK_Shift_L); it != own_keys_.end() && !it->second.shifted) {
      shift_code_ = it->second.code;
    }
  }

  // Text comes out as sent whatever the keyboard's state: a Caps Lock or a
  // group switched on at the PC is switched off while the text is typed and
  // on again after it. A modifier held down there cannot be lifted; then
  // every character goes on a spare key, which has the one symbol on all
  // levels.
  void start_text() {
    if (text_started_) return;
    text_started_ = true;
    Display* d = display_.get();
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) {
      levels_plain_ = false;
      return;
    }
    relock_mods_ = state.locked_mods & kLevelModifiers;
    relock_group_ = state.locked_group;
    if (relock_mods_ != 0) XkbLockModifiers(d, XkbUseCoreKbd, relock_mods_, 0);
    if (relock_group_ != 0) XkbLockGroup(d, XkbUseCoreKbd, 0);
    levels_plain_ = ((state.base_mods | state.latched_mods) & kLevelModifiers) == 0 &&
                    state.base_group == 0 && state.latched_group == 0;
  }

  void end_text() {
    if (!text_started_) return;
    text_started_ = false;
    Display* d = display_.get();
    if (relock_mods_ != 0) XkbLockModifiers(d, XkbUseCoreKbd, relock_mods_, relock_mods_);
    if (relock_group_ != 0) XkbLockGroup(d, XkbUseCoreKbd, relock_group_);
    relock_mods_ = 0;
    relock_group_ = 0;
  }

  // Keycodes without symbols, highest first: the keyboard has no key there,
  // so giving them characters never changes what a real key types.
  void find_scratch_keys() {
    const KeyboardMap map = KeyboardMap::read(display_.get());
    if (!map.syms) return;
    const int min_code = map.min_code, max_code = map.max_code;
    for (int code = max_code; code > min_code; --code) {
      const KeySym* syms = map.of(code);
      if (std::all_of(syms, syms + map.per_code, [](KeySym s) { return s == NoSymbol; })) {
        scratch_.push_back(ScratchKey(static_cast<KeyCode>(code)));
      }
    }
    if (scratch_.empty()) {
      // A full keyboard: lend its last key for each character and give it
      // back at the end of the list.
      scratch_.push_back(ScratchKey(static_cast<KeyCode>(max_code)));
      borrowed_syms_.assign(map.of(max_code), map.of(max_code) + map.per_code);
    }
  }

  // A keymap loaded since we looked may have put real keys on spare ones:
  // those are no longer ours.
  template <class SymsOf>
  void check_scratch_keys(const SymsOf& syms_of, int per_code) {
    if (!borrowed_syms_.empty()) return;
    std::erase_if(scratch_, [&](const ScratchKey& k) {
      const KeySym* syms = syms_of(k.code);
      const KeySym expected = k.keysym == 0 ? NoSymbol : k.keysym;
      return !std::all_of(syms, syms + per_code,
                          [expected](KeySym s) { return s == NoSymbol || s == expected; });
    });
  }

  // Types one keysym on a spare key. A key keeps its character until it is
  // needed for another one, the least recently used first, and then only
  // after the X server has delivered its last press and the receiving
  // application has had time to read it. Repeated characters reuse their key.
  void type_on_scratch_key(unsigned long keysym) {
    Display* d = display_.get();
    ScratchKey* slot = nullptr;
    for (ScratchKey& k : scratch_) {
      if (k.keysym == keysym) slot = &k;
    }
    if (slot == nullptr) {
      if (scratch_.empty()) return;
      slot = &*std::min_element(
          scratch_.begin(), scratch_.end(),
          [](const ScratchKey& a, const ScratchKey& b) { return a.last_use < b.last_use; });
      settle(*slot);
      KeySym syms[2] = {keysym, keysym};
      XChangeKeyboardMapping(d, slot->code, 2, syms, 1);
      slot->keysym = keysym;
      note_scratch_keys();
    }
    slot->last_use = ++uses_;
    slot->pressed_at = SteadyClock::now();
    XTestFakeKeyEvent(d, slot->code, True, CurrentTime);
    XTestFakeKeyEvent(d, slot->code, False, CurrentTime);
    if (!borrowed_syms_.empty()) lend_back_ = true;
  }

  // Waits until a key's last press can no longer be turned into a character
  // with a mapping given after it.
  void settle(const ScratchKey& k) {
    if (!k.pressed_at) return;
    const auto until = *k.pressed_at + kSettleTime;
    if (SteadyClock::now() >= until) return;
    XSync(display_.get(), False);
    std::this_thread::sleep_until(until);
  }

  void give_back_borrowed_key() {
    if (!lend_back_) return;
    lend_back_ = false;
    settle(scratch_.front());
    XChangeKeyboardMapping(display_.get(), scratch_.front().code,
                           static_cast<int>(borrowed_syms_.size()), borrowed_syms_.data(), 1);
    scratch_.front().keysym = 0;
    scratch_.front().pressed_at.reset();
  }

  void restore_scratch_keys() {
    Display* d = display_.get();
    give_back_borrowed_key();
    for (ScratchKey& slot : scratch_) {
      // A keymap loaded since then has replaced ours; leave it alone.
      if (slot.keysym == 0 || mapped_keysym(slot.code) != slot.keysym) continue;
      settle(slot);
      KeySym none[1] = {NoSymbol};
      XChangeKeyboardMapping(d, slot.code, 1, none, 1);
      slot.keysym = 0;
    }
    note_scratch_keys();
    XSync(d, False);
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

  // The spare keys' characters are also noted on the root window: a process
  // that ends without closing us (fast exit, crash) leaves them there, and
  // the next connection gives those keys back before it looks for free ones.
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
  std::vector<ScratchKey> scratch_;
  std::vector<KeySym> borrowed_syms_;  // only when no key was free
  bool lend_back_ = false;
  std::uint64_t uses_ = 0;
  Atom scratch_atom_ = None;
  std::int64_t wheel_rest_ = 0;
  std::int64_t hwheel_rest_ = 0;
  bool keyboard_read_ = false;
  std::unordered_map<KeySym, OwnKey> own_keys_;
  KeyCode shift_code_ = 0;
  bool levels_plain_ = false;
  bool text_started_ = false;
  unsigned relock_mods_ = 0;
  int relock_group_ = 0;
};

std::unique_ptr<X11Injector> X11Injector::open(const std::string& display_name) {
  DisplayPtr display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return nullptr;
  }
  return std::unique_ptr<X11Injector>(new X11Injector(std::make_unique<Impl>(std::move(display))));
}

X11Injector::X11Injector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Injector::~X11Injector() = default;

void X11Injector::run(std::span<const XStep> steps) { impl_->run(steps); }
void X11Injector::sync() { impl_->sync(); }

}  // namespace vorlix
