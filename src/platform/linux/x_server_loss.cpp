#include "platform/linux/x_server_loss.h"

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace vorlix {
namespace {

std::atomic_flag ending = ATOMIC_FLAG_INIT;

// The first caller ends the process, naming the lost display where one is
// given; any other caller has nothing left to do but wait for that.
[[noreturn]] void end_now(int code, Display* lost = nullptr) {
  if (!ending.test_and_set()) {
    if (lost != nullptr) {
      std::fprintf(stderr, "the connection to the X server %s is lost: ending\n",
                   DisplayString(lost));
    }
    std::fflush(nullptr);
    _exit(code);
  }
  for (;;) pause();
}

int on_lost_connection(Display* display) { end_now(1, display); }

void on_library_exit(int code, void*) { end_now(code); }

}  // namespace

void end_process_when_x_server_lost() {
  XSetIOErrorHandler(on_lost_connection);
  // Runs before every destructor registered so far.
  on_exit(on_library_exit, nullptr);
}

}  // namespace vorlix
