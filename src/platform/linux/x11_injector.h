#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/input_sink.h"
#include "platform/linux/xtest_keyboard.h"

namespace vorlix {

// One input record as the injector runs it: an absolute move arrives
// already turned into the root pixel (x, y) it lands on.
struct XStep {
  InputRecord record;
  int x = 0;
  int y = 0;
};

// Runs record lists on an X connection of its own through XTest, in order.
// Characters are typed on the keyboard's own keys where it has them, the
// rest on spare keycodes given the character for a while. One thread only.
class X11Injector {
 public:
  // The keyboard device whose keymap typing reads and changes; none where
  // there is none of its own to change.
  using KeyboardFinder = std::optional<unsigned> (*)(Display* display);

  // nullptr without a display or without XTest.
  static std::unique_ptr<X11Injector> open(const std::string& display_name,
                                           KeyboardFinder find_keyboard = xtest_keyboard);
  ~X11Injector();
  X11Injector(const X11Injector&) = delete;
  X11Injector& operator=(const X11Injector&) = delete;

  // Sends one list; the requests are flushed, not waited for. A stop
  // requested meanwhile cuts it short between two strokes.
  void run(std::span<const XStep> steps, std::stop_token stop = {});
  // Returns once the X server has handled everything sent so far.
  void sync();
  // Gives the spare keys their own symbols again, and waits for it.
  void give_back_keys();

 private:
  class Impl;
  explicit X11Injector(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlix
