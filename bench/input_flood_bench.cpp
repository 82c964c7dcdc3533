// A flood of pointer messages through handle_input into the X11 sink, as a
// phone that sends 3000 "abs"/"move" messages a second would: the rate the
// sink sustains, and how long after the last message the pointer stands
// where that message put it. Needs an X display (scripts/bench-input.sh).
//   input_flood_bench [--rate N] [--seconds S]
#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/input.h"
#include "platform/linux/input_x11.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Observer {
  Display* d = XOpenDisplay(nullptr);
  ~Observer() {
    if (d) XCloseDisplay(d);
  }
  std::pair<int, int> pointer() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }
};

// Seconds from `sent` until the pointer stands at (x, y); -1 after 60 s.
double lag_until(Observer& o, Clock::time_point sent, int x, int y) {
  while (o.pointer() != std::pair{x, y}) {
    if (seconds_since(sent) > 60) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return seconds_since(sent);
}

struct Result {
  double rate;                 // messages handled per second of the caller's time
  Clock::time_point last_due;  // when the last message was offered
  double lag = 0;              // seconds from then to its effect
};

// Sends `count` messages paced at `rate` a second (as fast as the caller
// manages when it falls behind); `message(i)` gives the i-th.
template <class Make>
Result flood(vorlix::X11Input& input, int rate, int count, Make message) {
  bool mouse_down = false;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(double(i) / rate));
    if (Clock::now() < due) std::this_thread::sleep_until(due);
    vorlix::handle_input(mouse_down, message(i), input);
  }
  const double busy = seconds_since(start);
  const auto last_due = rate >= 1'000'000
                            ? Clock::now()
                            : start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(double(count - 1) / rate));
  return Result{count / busy, last_due};
}

}  // namespace

int main(int argc, char** argv) {
  int rate = 3000;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  Observer observer;
  if (!observer.d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const int w = DisplayWidth(observer.d, DefaultScreen(observer.d));
  const int h = DisplayHeight(observer.d, DefaultScreen(observer.d));
  const int count = static_cast<int>(rate * seconds) / 2 * 2;  // even: see "move"
  vorlix::X11Input input;
  input.metrics();  // connects

  // "abs": a zigzag over the screen, ending at a known pixel.
  auto abs_message = [&](int i) {
    const double x = i + 1 == count ? 0.25 : (i % 97) / 97.0;
    const double y = i + 1 == count ? 0.75 : (i % 89) / 89.0;
    return vorlix::Json{{"t", "abs"}, {"x", x}, {"y", y}};
  };
  Result abs = flood(input, rate, count, abs_message);
  abs.lag = lag_until(observer, abs.last_due, static_cast<int>(std::lround(w * 0.25)),
                      static_cast<int>(std::lround(h * 0.75)));

  // "move": steps that cancel out in pairs, from the middle of the screen.
  bool down = false;
  vorlix::handle_input(down, vorlix::Json{{"t", "abs"}, {"x", 0.5}, {"y", 0.5}}, input);
  auto move_message = [&](int i) {
    const int step = i % 2 == 0 ? 3 : -3;
    return vorlix::Json{{"t", "move"}, {"dx", step}, {"dy", i + 1 == count ? 7 - step : -step}};
  };
  Result move = flood(input, rate, count, move_message);
  // The pairs cancel out; the last one ends 7 pixels below the middle.
  move.lag = lag_until(observer, move.last_due, w / 2, h / 2 + 7);

  // The unpaced rate: how many messages a second the sink takes at most.
  Result burst = flood(input, 1'000'000, count, abs_message);
  burst.lag = lag_until(observer, burst.last_due, static_cast<int>(std::lround(w * 0.25)),
                        static_cast<int>(std::lround(h * 0.75)));

  std::printf("abs flood offered: %d messages/s\n", rate);
  std::printf("abs flood handled: %.0f messages/s\n", abs.rate);
  std::printf("abs flood lag after last: %.3f s\n", abs.lag);
  std::printf("move flood handled: %.0f messages/s\n", move.rate);
  std::printf("move flood lag after last: %.3f s\n", move.lag);
  // Unpaced: how fast messages are taken, and how fast they reach the X server.
  std::printf("abs unpaced taken: %.0f messages/s\n", burst.rate);
  std::printf("abs unpaced lag after last: %.3f s\n", burst.lag);
  std::printf("abs sustained rate: %.0f messages/s\n", count / (count / burst.rate + burst.lag));
  return 0;
}
