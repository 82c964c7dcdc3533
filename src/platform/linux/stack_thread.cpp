#include "core/stack_thread.h"

#include <pthread.h>

#include <cstring>

namespace vorlix {

namespace {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

void* run_body(void* raw) {
  (*static_cast<std::function<void()>*>(raw))();
  return nullptr;
}

struct AttrGuard {
  pthread_attr_t attr;
  ~AttrGuard() { pthread_attr_destroy(&attr); }
};

}  // namespace

std::optional<std::string> run_on_stack_thread(std::size_t stack_bytes,
                                               std::function<void()> body) {
  AttrGuard guard;
  if (int rc = pthread_attr_init(&guard.attr); rc != 0) return os_error_text(rc);
  if (int rc = pthread_attr_setstacksize(&guard.attr, stack_bytes); rc != 0) {
    return os_error_text(rc);
  }
  pthread_t thread;
  if (int rc = pthread_create(&thread, &guard.attr, run_body, &body); rc != 0) {
    return os_error_text(rc);
  }
  // Start-up waits for the thread without a time limit; body stays alive here
  // until the join, so the thread may use it by pointer.
  if (int rc = pthread_join(thread, nullptr); rc != 0) return os_error_text(rc);
  return std::nullopt;
}

}  // namespace vorlix
