#include "platform/linux/spare_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <memory>
#include <thread>

#include "platform/linux/x11_handles.h"

namespace vorlix {
namespace {

// How long after the latest press on a spare key the keymap stays as it is.
// The press becomes a character only when the application handles it, with
// the mapping of that moment; this is the time it is given to get there. A
// text field takes a few milliseconds; a heavily loaded machine can hold an
// application up for longer, and then a press can come out with the next
// mapping. Spent only when a text, or texts in quick succession, need more
// characters than there are spare keys.
constexpr auto kSettleTime = std::chrono::milliseconds(150);

// Nothing else changes the keymap between our reading it and writing it back.
class ServerGrab {
 public:
  explicit ServerGrab(Display* d) : display_(d) { XGrabServer(d); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

KeyboardPtr read_symbols(Display* d, unsigned device) {
  return KeyboardPtr(XkbGetMap(d, XkbKeySymsMask, device));
}

const KeySym* syms_of(XkbDescPtr x, int code) { return XkbKeySymsPtr(x, code); }
int count_of(XkbDescPtr x, int code) { return XkbKeyNumSyms(x, code); }

}  // namespace

bool SpareKeys::only(unsigned long keysym, const KeySym* syms, int n) {
  const KeySym expected = keysym == 0 ? NoSymbol : keysym;
  return std::all_of(syms, syms + n,
                     [expected](KeySym s) { return s == NoSymbol || s == expected; });
}

SpareKeys::SpareKeys(Display* display, Window root, std::optional<unsigned> device,
                     X11ErrorTrap& trap)
    : display_(display), root_(root), device_(device.value_or(XkbUseCoreKbd)), trap_(trap) {
  note_atom_ = XInternAtom(display_, "_VORLIX_REMOTE_SCRATCH_KEYS", False);
  if (device) reclaim_and_find();
}

SpareKeys::~SpareKeys() { give_back_all(); }

void SpareKeys::give_back_all() {
  give_back_lent();
  std::vector<Change> back;
  for (Key& k : keys_) {
    if (k.keysym != 0) back.push_back(Change{&k, 0});
  }
  if (back.empty()) return;
  settle();
  write(back);
}

bool SpareKeys::is_spare(int code) const {
  return std::any_of(keys_.begin(), keys_.end(), [code](const Key& k) { return k.code == code; });
}

KeyCode SpareKeys::key_for(unsigned long keysym) const {
  for (const Key& k : keys_) {
    if (k.keysym == keysym) return k.code;
  }
  return 0;
}

void SpareKeys::provide(std::span<const unsigned long> wanted) {
  const auto is_wanted = [wanted](unsigned long keysym) {
    return std::find(wanted.begin(), wanted.end(), keysym) != wanted.end();
  };
  std::vector<Key*> free;
  for (Key& k : keys_) {
    if (k.keysym == 0 || !is_wanted(k.keysym)) free.push_back(&k);
  }
  std::stable_sort(free.begin(), free.end(),
                   [](const Key* a, const Key* b) { return a->last_use < b->last_use; });
  std::vector<Change> changes;
  for (unsigned long keysym : wanted) {
    if (key_for(keysym) != 0) continue;
    if (changes.size() == free.size()) break;
    changes.push_back(Change{free[changes.size()], keysym});
  }
  if (changes.empty()) return;
  for (const Change& c : changes) c.key->last_use = ++uses_;
  if (lending_) lent_ = true;
  settle();
  write(changes);
}

void SpareKeys::note_press(KeyCode code) {
  for (Key& k : keys_) {
    if (k.code == code) k.last_use = ++uses_;
  }
  press_sent_ = true;
}

// A press counts from when the X server has it: until then it may sit in
// Xlib's buffer or the server's queue for as long as a loaded machine keeps
// it there, and that time must not come off an application's.
void SpareKeys::confirm_presses() {
  if (!press_sent_) return;
  XSync(display_, False);
  last_press_ = Clock::now();
  press_sent_ = false;
}

void SpareKeys::give_back_lent() {
  if (!lent_) return;
  lent_ = false;
  if (keys_.empty()) return;
  const Change back[] = {{&keys_.front(), 0}};
  settle();
  write(back);
}

// Waits until the last press on a spare key can no longer be turned into a
// character with the mapping given after it, whichever key the change is for:
// see the class comment.
void SpareKeys::settle() {
  confirm_presses();
  if (!last_press_ || Clock::now() >= *last_press_ + kSettleTime) return;
  std::this_thread::sleep_until(*last_press_ + kSettleTime);
}

// One rewrite of the whole range, the keys in between as the device has them.
// Refused, it changes none of the keys.
void SpareKeys::write(std::span<const Change> changes) {
  std::vector<KeyCode> taken;
  std::vector<Change> applied;
  unsigned long sent = 0;
  {
    ServerGrab grab(display_);
    const KeyboardPtr x = read_symbols(display_, device_);
    if (!x || !x->map) return;
    for (const Change& c : changes) {
      const int code = c.key->code;
      if (code < x->min_key_code || code > x->max_key_code) {
        taken.push_back(c.key->code);  // past the end of a keymap loaded since
        continue;
      }
      const KeySym* now = syms_of(x.get(), code);
      const int n = count_of(x.get(), code);
      const SymMap& own = c.key->own;
      const bool as_own = x->map->key_sym_map[code].group_info == own.group_info &&
                          std::equal(now, now + n, own.syms.begin(), own.syms.end());
      if (!as_own && !only(c.key->keysym, now, n)) {
        taken.push_back(c.key->code);  // a keymap loaded since has a real key there
        continue;
      }
      SymMap to = own;
      if (c.keysym != 0) {
        // The character on both levels: the same with Shift held at the PC.
        to = SymMap{{XkbTwoLevelIndex, XkbTwoLevelIndex, XkbTwoLevelIndex, XkbTwoLevelIndex},
                    static_cast<unsigned char>(XkbSetGroupInfo(1, XkbWrapIntoRange, 0)),
                    2,
                    {c.keysym, c.keysym}};
      }
      KeySym* syms = XkbResizeKeySyms(x.get(), code, static_cast<int>(to.syms.size()));
      if (syms == nullptr && !to.syms.empty()) return;
      XkbSymMapRec& entry = x->map->key_sym_map[code];
      std::copy(std::begin(to.kt_index), std::end(to.kt_index), entry.kt_index);
      entry.group_info = to.group_info;
      entry.width = to.width;
      std::copy(to.syms.begin(), to.syms.end(), syms);
      applied.push_back(c);
    }
    const int first = std::max(first_, static_cast<int>(x->min_key_code));
    const int last = std::min(last_, static_cast<int>(x->max_key_code));
    sent = NextRequest(display_);
    if (first <= last) {
      XkbMapChangesRec range{};
      range.changed = XkbKeySymsMask;
      range.first_key_sym = static_cast<KeyCode>(first);
      range.num_key_syms = static_cast<unsigned char>(last - first + 1);
      if (!XkbChangeMap(display_, x.get(), &range)) return;
    }
  }
  XSync(display_, False);
  if (trap_.refused_since(sent)) {
    trap_.log_new();
  } else {
    for (const Change& c : applied) c.key->keysym = c.keysym;
  }
  std::erase_if(keys_, [&taken](const Key& k) {
    return std::find(taken.begin(), taken.end(), k.code) != taken.end();
  });
  fit_range();
  note_on_root();
}

void SpareKeys::refresh(XkbDescPtr now) {
  if (lending_ || now == nullptr || now->map == nullptr) return;
  const auto in_range = [now](const Key& k) {
    return k.code >= now->min_key_code && k.code <= now->max_key_code;
  };
  for (Key& k : keys_) {
    if (in_range(k) && only(0, XkbKeySymsPtr(now, k.code), XkbKeyNumSyms(now, k.code))) {
      k.keysym = 0;  // emptied: given its character again before its next press
    }
  }
  std::erase_if(keys_, [&](const Key& k) {
    return !in_range(k) || !only(k.keysym, XkbKeySymsPtr(now, k.code), XkbKeyNumSyms(now, k.code));
  });
  fit_range();
}

// Keys are held highest first.
void SpareKeys::fit_range() {
  if (keys_.empty()) return;
  first_ = keys_.back().code;
  last_ = keys_.front().code;
}

// The keys' characters are also noted on the root window: a process that
// ends without closing us (fast exit, crash) leaves them there, and the next
// one gives those keys back before it looks for free ones.
void SpareKeys::note_on_root() {
  if (lending_) return;  // lent only within one list
  std::vector<long> pairs;
  for (const Key& k : keys_) {
    if (k.keysym == 0) continue;
    pairs.push_back(k.code);
    pairs.push_back(static_cast<long>(k.keysym));
  }
  if (pairs.empty()) {
    XDeleteProperty(display_, root_, note_atom_);
  } else {
    XChangeProperty(display_, root_, note_atom_, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
  }
}

void SpareKeys::reclaim_and_find() {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<int, unsigned long>> left;
  if (XGetWindowProperty(display_, root_, note_atom_, 0, 4096, True, XA_INTEGER, &type, &format,
                         &items, &after, &data) == Success) {
    XPtr<unsigned char> owned(data);
    if (type == XA_INTEGER && format == 32 && data != nullptr) {
      // Xlib hands 32-bit items over as longs.
      const long* pairs = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i + 1 < items; i += 2) {
        left.emplace_back(static_cast<int>(pairs[i]), static_cast<unsigned long>(pairs[i + 1]));
      }
    }
  }
  const KeyboardPtr x = read_symbols(display_, device_);
  if (!x || !x->map) return;
  const int min_code = x->min_key_code, max_code = x->max_key_code;
  // Keycodes without symbols, highest first: the keyboard has no key there,
  // so giving them characters never changes what a real key types. Those
  // still holding what an ended process noted count too, given back below.
  for (int code = max_code; code > min_code; --code) {
    unsigned long keysym = 0;
    for (const auto& [c, s] : left) {
      if (c == code && s != 0 && only(s, syms_of(x.get(), code), count_of(x.get(), code))) {
        keysym = s;
      }
    }
    if (keysym == 0 && count_of(x.get(), code) != 0 &&
        !only(0, syms_of(x.get(), code), count_of(x.get(), code))) {
      continue;
    }
    Key k;
    k.code = static_cast<KeyCode>(code);
    k.keysym = keysym;
    keys_.push_back(std::move(k));
  }
  if (keys_.empty() && max_code > min_code) {
    // A full keyboard: lend its last key for each character and give it
    // back at the end of the list.
    lending_ = true;
    Key k;
    k.code = static_cast<KeyCode>(max_code);
    const XkbSymMapRec& entry = x->map->key_sym_map[max_code];
    std::copy(std::begin(entry.kt_index), std::end(entry.kt_index), k.own.kt_index);
    k.own.group_info = entry.group_info;
    k.own.width = entry.width;
    k.own.syms.assign(syms_of(x.get(), max_code),
                      syms_of(x.get(), max_code) + count_of(x.get(), max_code));
    keys_.push_back(std::move(k));
  }
  if (keys_.empty()) return;
  fit_range();
  std::vector<Change> back;
  for (Key& k : keys_) {
    if (k.keysym != 0) back.push_back(Change{&k, 0});
  }
  if (!back.empty()) write(back);  // waits for the X server itself
}

}  // namespace vorlix
