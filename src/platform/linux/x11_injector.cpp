#include "platform/linux/x11_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/linux/input_x11.h"
#include "platform/linux/spare_keys.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/linux/x11_handles.h"
#include "platform/linux/xtest_keyboard.h"

namespace vorlix {
namespace {

namespace flags = input_flags;

constexpr int kWheelDelta = 120;
// A saturated wheel value would be 17 million notches; nobody scrolls that
// far in one gesture, and the X server would be busy for minutes.
constexpr std::int64_t kMaxNotchesPerRecord = 100;

// Modifiers that choose another level of a key or another case: with any of
// them on, a character typed on the keyboard's own key could come out changed.
constexpr unsigned kLevelModifiers = ShiftMask | LockMask | Mod3Mask | Mod5Mask;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A keycode's symbol at `level` of its first group; NoSymbol where it has none.
KeySym first_group_symbol(XkbDescPtr x, int code, int level) {
  if (XkbKeyNumGroups(x, code) == 0 || level >= XkbKeyGroupsWidth(x, code)) return NoSymbol;
  return XkbKeySymEntry(x, code, level, 0);
}

// Where the keyboard has a keysym: the key, and whether Shift is needed.
struct OwnKey {
  KeyCode code = 0;
  bool shifted = false;
};

// One thing to send, decided before the list runs so that a text's
// characters can be given spare keys ahead of their presses.
struct Stroke {
  enum Kind { mouse, own_key, own_char, spare } kind;
  const XStep* step = nullptr;  // mouse
  KeyCode code = 0;             // own_key, own_char
  bool down = false;            // own_key
  bool shifted = false;         // own_char
  unsigned long keysym = 0;     // spare: typed on a spare key
};

}  // namespace

class X11Injector::Impl {
 public:
  Impl(DisplayPtr display, KeyboardFinder find_keyboard)
      : display_(std::move(display)),
        trap_(display_.get(), "input"),
        device_(find_keyboard(display_.get())),
        spare_(display_.get(), DefaultRootWindow(display_.get()), device_, trap_) {
    if (!device_) {
      std::fputs(
          "input: the X server has no XTest keyboard; characters the keyboard lacks are "
          "not typed\n",
          stderr);
    }
  }

  void run(std::span<const XStep> steps, std::stop_token stop) {
    keyboard_read_ = false;
    const std::vector<Stroke> strokes = plan(steps);
    Display* d = display_.get();
    for (std::size_t i = 0; i < strokes.size() && !stop.stop_requested(); ++i) {
      const Stroke& s = strokes[i];
      switch (s.kind) {
        case Stroke::mouse:
          mouse(*s.step);
          break;
        case Stroke::own_key:
          XTestFakeKeyEvent(d, s.code, s.down, CurrentTime);
          break;
        case Stroke::own_char:
          if (s.shifted) XTestFakeKeyEvent(d, shift_code_, True, CurrentTime);
          XTestFakeKeyEvent(d, s.code, True, CurrentTime);
          XTestFakeKeyEvent(d, s.code, False, CurrentTime);
          if (s.shifted) XTestFakeKeyEvent(d, shift_code_, False, CurrentTime);
          break;
        case Stroke::spare:
          type_on_spare_key(strokes, i);
          break;
      }
    }
    spare_.give_back_lent();
    spare_.confirm_presses();
    end_text();
    XFlush(d);
    if (dropped_ != 0) {
      std::fprintf(stderr, "input: %zu characters dropped: no key could be given them\n", dropped_);
      dropped_ = 0;
    }
    trap_.log_new();
  }

  void sync() {
    XSync(display_.get(), False);
    trap_.log_new();
  }

  void give_back_keys() {
    spare_.give_back_all();
    sync();
  }

 private:
  std::vector<Stroke> plan(std::span<const XStep> steps) {
    std::vector<Stroke> strokes;
    strokes.reserve(steps.size());
    char32_t pending_high = 0;  // 0: none
    for (const XStep& step : steps) {
      const InputRecord& r = step.record;
      if (r.type == InputRecord::Type::mouse) {
        strokes.push_back(Stroke{.kind = Stroke::mouse, .step = &step});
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
            add_char(strokes, code_point_to_keysym(0x10000 + ((pending_high - 0xD800) << 10) +
                                                   (unit - 0xDC00)));
          }
          pending_high = 0;
          continue;
        }
        pending_high = 0;
        add_char(strokes, code_point_to_keysym(unit));
      } else {
        add_key(strokes, r);
      }
    }
    return strokes;
  }

  void add_key(std::vector<Stroke>& strokes, const InputRecord& r) {
    const unsigned long keysym = virtual_key_to_keysym(r.vk);
    if (keysym == 0) return;
    read_keyboard();
    const bool down = !(r.flags & flags::key_up);
    if (auto it = own_keys_.find(keysym); it != own_keys_.end()) {
      strokes.push_back(Stroke{.kind = Stroke::own_key, .code = it->second.code, .down = down});
    } else if (down) {
      // Not on this keyboard: a spare key taps it.
      strokes.push_back(Stroke{.kind = Stroke::spare, .keysym = keysym});
    }
  }

  // One character: on the keyboard's own key when it has one and no modifier
  // of the moment changes what that key types; else on a spare key. The
  // keyboard's state is set for text here, before the list's first stroke.
  void add_char(std::vector<Stroke>& strokes, unsigned long keysym) {
    read_keyboard();
    start_text();
    const auto it = own_keys_.find(keysym);
    if (it == own_keys_.end() || !levels_plain_ || (it->second.shifted && shift_code_ == 0)) {
      strokes.push_back(Stroke{.kind = Stroke::spare, .keysym = keysym});
    } else {
      strokes.push_back(
          Stroke{.kind = Stroke::own_char, .code = it->second.code, .shifted = it->second.shifted});
    }
  }

  // A character that has no spare key yet gets one together with the ones
  // that follow it, as many as there are spare keys: a text changes the
  // mapping once, before its first press, unless it needs more characters
  // than that.
  void type_on_spare_key(const std::vector<Stroke>& strokes, std::size_t i) {
    const unsigned long keysym = strokes[i].keysym;
    if (spare_.key_for(keysym) == 0) {
      std::vector<unsigned long> wanted;
      for (std::size_t j = i; j < strokes.size() && wanted.size() < spare_.capacity(); ++j) {
        if (strokes[j].kind == Stroke::spare &&
            std::find(wanted.begin(), wanted.end(), strokes[j].keysym) == wanted.end()) {
          wanted.push_back(strokes[j].keysym);
        }
      }
      spare_.provide(wanted);
    }
    const KeyCode code = spare_.key_for(keysym);
    if (code == 0) {
      ++dropped_;
      return;
    }
    XTestFakeKeyEvent(display_.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(display_.get(), code, False, CurrentTime);
    spare_.note_press(code);
  }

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

  // The keyboard as it is now, once per list: its own keys (a keymap may
  // have been loaded since the last list) and the modifiers that are on.
  void read_keyboard() {
    if (keyboard_read_) return;
    keyboard_read_ = true;
    own_keys_.clear();
    shift_code_ = 0;
    const KeyboardPtr map(XkbGetMap(display_.get(), XkbKeySymsMask, keyboard()));
    if (!map || !map->map) return;
    XkbDescPtr x = map.get();
    spare_.refresh(x);
    // Unshifted first, lowest keycode first: the main block before the
    // keypad, whose keys follow Num Lock rather than Shift.
    for (int level = 0; level < 2; ++level) {
      for (int code = x->min_key_code; code <= x->max_key_code; ++code) {
        const KeySym base = first_group_symbol(x, code, 0);
        if (spare_.is_spare(code) || IsKeypadKey(base) || IsPrivateKeypadKey(base)) continue;
        const KeySym s = first_group_symbol(x, code, level);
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

  // The keyboard its presses are read with.
  unsigned keyboard() const { return device_.value_or(XkbUseCoreKbd); }

  DisplayPtr display_;
  X11ErrorTrap trap_;  // after the display, before the keys: holds while they go back
  std::optional<unsigned> device_;
  SpareKeys spare_;
  std::size_t dropped_ = 0;  // characters of this list without a key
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

std::unique_ptr<X11Injector> X11Injector::open(const std::string& display_name,
                                               KeyboardFinder find_keyboard) {
  DisplayPtr display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return nullptr;
  }
  return std::unique_ptr<X11Injector>(
      new X11Injector(std::make_unique<Impl>(std::move(display), find_keyboard)));
}

X11Injector::X11Injector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Injector::~X11Injector() = default;

void X11Injector::run(std::span<const XStep> steps, std::stop_token stop) {
  impl_->run(steps, stop);
}
void X11Injector::sync() { impl_->sync(); }
void X11Injector::give_back_keys() { impl_->give_back_keys(); }

}  // namespace vorlix
