#pragma once

#include "platform/windows/win32.h"

namespace vorlix {

// The process's DPI awareness as the system knows it, through the newer of
// the two ways to declare one that this Windows has.
struct DpiAwarenessCalls {
  // user32, Windows 10 1703; null where missing.
  BOOL(WINAPI* set_context)(DPI_AWARENESS_CONTEXT context) = nullptr;
  // shcore, every Windows the program starts on; takes a PROCESS_DPI_AWARENESS.
  HRESULT(WINAPI* set_process)(int awareness) = nullptr;
};

// The newer one looked up at run time, so that the program also starts where
// it is missing.
DpiAwarenessCalls system_dpi_awareness_calls();

enum class DpiAwareness { per_monitor_v2, per_monitor, declared_before, unaware };

// Declares per-monitor awareness (version 2 where the system has it), so that
// screen metrics, the screen DC, the cursor and window sizes are all physical
// pixels. Must run before the process makes its first window: Windows fixes
// the awareness of a process at its first window.
DpiAwareness declare_dpi_awareness(const DpiAwarenessCalls& calls = system_dpi_awareness_calls());

}  // namespace vorlix
