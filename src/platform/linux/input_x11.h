#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/input_sink.h"

namespace vorlix {

// Executes the core's input record lists on an X display through XTest. The
// core works in a space whose origin is the primary monitor's top-left corner;
// this class reports metrics and the pointer in that space and maps absolute
// moves (0..65535 over the whole root window) back to root pixels.
//
// send_input only queues a list: a thread of its own runs the lists in order
// on a second connection, so a long text never holds up the caller, and the
// caller never waits for the X server to take an event. The metrics are kept
// from the X server's change notices rather than asked for each message.
// The calls come from one thread (the event loop).
class X11Input final : public InputSink {
 public:
  // Empty name: $DISPLAY. The connections open on first use and again on a
  // later use if that failed; without one every call is a no-op.
  explicit X11Input(std::string display_name = {});
  // As close().
  ~X11Input() override;
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  void send_input(std::span<const InputRecord> records) override;
  ScreenMetrics metrics() override;
  bool cursor_pos(Point& out) override;
  unsigned dpi() override;

  // Returns once every list queued so far has reached the X server.
  void wait_idle();
  // For the program's end: drops the lists still queued, cuts the one being
  // typed short, gives the borrowed keys back and returns once the X server
  // has them. Input sent after it is dropped.
  void close();

 private:
  class Query;
  class Runner;
  Query* query();

  const std::string display_name_;
  std::unique_ptr<Query> query_;
  std::unique_ptr<Runner> runner_;
  bool dropping_ = false;  // logged once a run of drops
  bool closed_ = false;
};

// Xft.dpi from an X resource string, rounded; 96 when missing or unusable.
unsigned xft_dpi(const char* resources);

// The keysym for a Windows virtual key on a US layout; 0 when we have none.
unsigned long virtual_key_to_keysym(std::uint16_t vk);

// The keysym that types one Unicode character.
unsigned long code_point_to_keysym(char32_t cp);

}  // namespace vorlix
