#include "core/stack_thread.h"

#include "platform/windows/handles.h"
#include "platform/windows/os_error.h"

namespace vorlix {

namespace {

DWORD WINAPI run_body(void* raw) {
  (*static_cast<std::function<void()>*>(raw))();
  return 0;
}

}  // namespace

std::optional<std::string> run_on_stack_thread(std::size_t stack_bytes,
                                               std::function<void()> body) {
  // The size is what the thread may grow to (reserved), not what is committed
  // at once.
  const win::UniqueHandle thread(CreateThread(nullptr, stack_bytes, run_body, &body,
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return win::os_error_text(GetLastError());
  // body lives here until the thread has ended, so it may use it by pointer.
  if (WaitForSingleObject(thread.get(), INFINITE) == WAIT_FAILED) {
    return win::os_error_text(GetLastError());
  }
  return std::nullopt;
}

}  // namespace vorlix
