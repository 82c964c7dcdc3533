#pragma once

#include <utility>

#include "platform/windows/win32.h"

namespace vorlix {

// The scale calls the shell sizes its windows with; the system's by default.
struct DpiCalls {
  UINT(WINAPI* for_system)() = GetDpiForSystem;
  UINT(WINAPI* for_window)(HWND hwnd) = GetDpiForWindow;
  BOOL(WINAPI* adjust_frame)
  (RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi) = AdjustWindowRectExForDpi;
};

// Window sizes and positions are given in logical units, pixels at 96 dpi.
int to_physical(double logical, UINT dpi);

// The outer size, in physical pixels, of a window whose client area is
// width × height logical units on a monitor of the given dpi.
SIZE frame_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi,
                const DpiCalls& calls);

// A top-left corner given in logical units, in physical pixels at the given
// dpi, kept inside the signed 16-bit range that WM_MOVE and window placements
// carry, the whole frame with it.
POINT fixed_position(std::pair<double, double> logical, SIZE frame, UINT dpi);

}  // namespace vorlix
