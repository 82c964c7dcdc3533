#include "shell/win32/dpi_awareness.h"

namespace vorlix {

namespace {

constexpr int kProcessPerMonitorDpiAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE

template <class Function>
Function lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

DpiAwarenessCalls system_dpi_awareness_calls() {
  DpiAwarenessCalls calls;
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  calls.set_context = lookup<decltype(calls.set_context)>(user32, "SetProcessDpiAwarenessContext");
  // From the system folder only; kept loaded for the life of the process.
  const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  calls.set_process = lookup<decltype(calls.set_process)>(shcore, "SetProcessDpiAwareness");
  calls.set_aware = SetProcessDPIAware;
  return calls;
}

DpiAwareness declare_dpi_awareness(const DpiAwarenessCalls& calls) {
  // Each refuses with "access denied" once the awareness is set (by an
  // earlier call or a manifest); the older ways would refuse as well. Any
  // other refusal (an older system that does not know version 2) leaves it to
  // the next way.
  if (calls.set_context != nullptr) {
    if (calls.set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      return DpiAwareness::per_monitor_v2;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::declared_before;
  }
  if (calls.set_process != nullptr) {
    const HRESULT result = calls.set_process(kProcessPerMonitorDpiAware);
    if (SUCCEEDED(result)) return DpiAwareness::per_monitor;
    if (result == E_ACCESSDENIED) return DpiAwareness::declared_before;
  }
  if (calls.set_aware != nullptr && calls.set_aware()) return DpiAwareness::system;
  return DpiAwareness::unaware;
}

}  // namespace vorlix
