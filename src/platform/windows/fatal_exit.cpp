#include "core/fatal.h"
#include "platform/windows/win32.h"

namespace vorlix {

// A fast fail: the system ends the process at once with
// STATUS_STACK_BUFFER_OVERRUN, running no handler, no atexit function and no
// destructor. mingw-w64 lacks the __fastfail intrinsic; this is its
// instruction (interrupt 0x29, the code in ecx).
void fatal_exit() {
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  // Only a system without fast fail gets here.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_unreachable();
}

}  // namespace vorlix
