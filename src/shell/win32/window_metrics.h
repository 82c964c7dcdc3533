#pragma once

#include <utility>

#include "platform/windows/win32.h"

namespace vorlix {

// The work area (the screen without the taskbar) of the monitor that a
// window rectangle stands on, or is nearest to.
RECT monitor_work_area(const RECT& window);

// The scale calls the shell sizes its windows with; the system's by default.
struct DpiCalls {
  UINT(WINAPI* for_system)() = GetDpiForSystem;
  UINT(WINAPI* for_window)(HWND hwnd) = GetDpiForWindow;
  BOOL(WINAPI* adjust_frame)
  (RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi) = AdjustWindowRectExForDpi;
  RECT (*work_area)(const RECT& window) = monitor_work_area;
  DPI_AWARENESS_CONTEXT(WINAPI* awareness)() = GetThreadDpiAwarenessContext;
  // user32 has it from Windows 10 1607 on; looked up at run time, null where
  // missing.
  BOOL(WINAPI* enable_non_client_scaling)(HWND hwnd) = nullptr;
};

// The system's calls, EnableNonClientDpiScaling looked up.
DpiCalls system_dpi_calls();

// Window sizes and positions are given in logical units, pixels at 96 dpi.
int to_physical(double logical, UINT dpi);

// The outer size, in physical pixels, of a window whose client area is
// width × height logical units on a monitor of the given dpi.
SIZE frame_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi,
                const DpiCalls& calls);

// The rectangle of a window whose client area is width × height logical units
// at the given dpi, with its top-left corner at `at` where it can: where the
// frame would be taller than the work area the client area is made shorter,
// so that the whole window, title bar included, fits; then the window is
// moved to stand within the work area.
RECT fitted_window(double width, double height, DWORD style, DWORD ex_style, UINT dpi, POINT at,
                   const RECT& work, const DpiCalls& calls);

// A top-left corner given in logical units, in physical pixels at the given
// dpi, kept inside the signed 16-bit range that WM_MOVE and window placements
// carry, the whole frame with it.
POINT fixed_position(std::pair<double, double> logical, SIZE frame, UINT dpi);

}  // namespace vorlix
