#include "shell/win32/dpi_awareness.h"

#include <shellscalingapi.h>

namespace vorlix {

namespace {

HRESULT WINAPI set_process_awareness(int awareness) {
  return SetProcessDpiAwareness(static_cast<PROCESS_DPI_AWARENESS>(awareness));
}

}  // namespace

DpiAwarenessCalls system_dpi_awareness_calls() {
  DpiAwarenessCalls calls;
  calls.set_context = reinterpret_cast<decltype(calls.set_context)>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  calls.set_process = set_process_awareness;
  return calls;
}

DpiAwareness declare_dpi_awareness(const DpiAwarenessCalls& calls) {
  // Each refuses with "access denied" once the awareness is set (by an
  // earlier call or a manifest); the older way would refuse as well. Any
  // other refusal (an older system that does not know version 2) leaves it to
  // the older way, which gives the first kind of per-monitor awareness.
  if (calls.set_context != nullptr) {
    if (calls.set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      return DpiAwareness::per_monitor_v2;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::declared_before;
  }
  if (calls.set_process != nullptr) {
    const HRESULT result = calls.set_process(PROCESS_PER_MONITOR_DPI_AWARE);
    if (SUCCEEDED(result)) return DpiAwareness::per_monitor;
    if (result == E_ACCESSDENIED) return DpiAwareness::declared_before;
  }
  return DpiAwareness::unaware;
}

}  // namespace vorlix
