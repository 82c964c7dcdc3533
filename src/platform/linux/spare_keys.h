#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/x11_error_trap.h"

namespace vorlix {

// Keycodes that the keyboard has no key for, lent the characters it lacks.
//
// Only the keyboard device that the presses come from is changed (see
// xtest_keyboard.h): the core keyboard follows it while it is the one in use,
// and the user's own keyboards keep their keymaps whole.
//
// Every change of their symbols rewrites the same range of keycodes, from the
// lowest spare key to the highest, in one request, the keys in between as the
// device has them. An application's Xlib notes which keycodes the X server
// says have changed and fetches them at its next lookup; a notice that it
// reads while that fetch is under way, even one sent after the reply, is
// dropped, and the keys it named keep their former symbols in that
// application until something makes it fetch them again. With every notice
// naming the whole range, any fetch brings every spare key up to date.
//
// An application turns a press into a character with the keyboard mapping of
// the moment it handles the event, not of the moment it was sent, and a
// toolkit such as Tk does so as it takes the event from Xlib's queue, before
// it handles the notices among them. So no change is made until the latest
// press on any spare key has had time to be handled: then no key still to be
// looked up has changed, and the fetch that the first press after the last
// change set off is over before the next change's notice comes.
class SpareKeys {
 public:
  using Clock = std::chrono::steady_clock;

  // Gives back the keys that an ended process left lent (noted on the root
  // window), then takes every keycode of `device` without symbols; without
  // a device, none. Refused changes are read from `trap`, which outlives this.
  SpareKeys(Display* display, Window root, std::optional<unsigned> device, X11ErrorTrap& trap);
  // Gives every key back.
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // How many characters can have a key at the same time.
  std::size_t capacity() const { return keys_.size(); }
  bool is_spare(int code) const;
  // The key that types `keysym` now; 0 when none does.
  KeyCode key_for(unsigned long keysym) const;

  // Gives each of `wanted` (distinct, at most capacity() of them) a key. Keys
  // that type one of them already keep it; those whose characters were used
  // longest ago are given the others, all in one change, once the last
  // press on a spare key has settled. Where the X server refuses the change,
  // none of them gets a key.
  void provide(std::span<const unsigned long> wanted);
  // A press on a spare key has been sent.
  void note_press(KeyCode code);
  // Waits for the X server to have every press sent so far.
  void confirm_presses();
  // A full keyboard lends its last key only for one list: this gives it back.
  void give_back_lent();
  // Gives every key its own symbols again (none, or a lent key's).
  void give_back_all();

  // Brings the keys up to date with the device's keymap `now`: a key that a
  // keymap loaded since has emptied is given its character again when next
  // needed; one that it, or another program, has given other symbols is no
  // longer used.
  void refresh(XkbDescPtr now);

 private:
  // One keycode's symbols as XKB holds them.
  struct SymMap {
    unsigned char kt_index[4] = {0, 0, 0, 0};
    unsigned char group_info = 0;
    unsigned char width = 0;
    std::vector<unsigned long> syms;
    bool operator==(const SymMap&) const = default;
  };
  struct Key {
    KeyCode code = 0;
    unsigned long keysym = 0;  // 0: its own symbols (`own`)
    std::uint64_t last_use = 0;
    SymMap own;  // empty, or what a lent real key had
  };
  struct Change {
    Key* key;
    unsigned long keysym;
  };

  // Whether `syms` hold nothing but `keysym` (no symbol at all for 0).
  static bool only(unsigned long keysym, const KeySym* syms, int n);
  void write(std::span<const Change> changes);
  void fit_range();
  void settle();
  void note_on_root();
  void reclaim_and_find();

  Display* display_;
  Window root_;
  unsigned device_;
  X11ErrorTrap& trap_;
  Atom note_atom_ = None;
  std::vector<Key> keys_;
  bool lending_ = false;  // a full keyboard: keys_ is its last key
  bool lent_ = false;     // that key types one of ours now
  int first_ = 0;         // the range every change rewrites
  int last_ = 0;
  std::uint64_t uses_ = 0;
  std::optional<Clock::time_point> last_press_;  // when the X server had the latest press
  bool press_sent_ = false;                      // a press since, not yet confirmed
};

}  // namespace vorlix
