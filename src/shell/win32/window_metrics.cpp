/*
 * Turns window sizes and positions given in 96-dpi logical units into physical pixels, and fits
 * windows into a monitor's work area. Sizes are scaled by to_physical, then grown to the outer
 * frame through the adjust_frame entry of a DpiCalls table, so callers can swap in their own frame
 * calculation. fitted_window splits the grown rectangle into per-side frame thicknesses, passes
 * them with the work area to fit_window, and rebuilds the outer rectangle from what comes back.
 * fixed_position keeps a corner inside the signed 16-bit range for a frame of a given size.
 */
#include "shell/win32/window_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/window_fit.h"

namespace vorlix {

namespace {

constexpr double kLogicalDpi = 96.0;

// The upper bound is the int16 maximum minus the extent, so the far edge value + extent stays at
// or below 32767; extent 800 gives a bound of 31967. If the extent exceeds the whole range,
// std::max lifts the bound back to the minimum, keeping std::clamp's low <= high precondition.
int clamp_to_16_bits(int value, int extent) {
  constexpr int low = std::numeric_limits<std::int16_t>::min();
  constexpr int high = std::numeric_limits<std::int16_t>::max();
  return std::clamp(value, low, std::max(low, high - extent));
}

}  // namespace

RECT monitor_work_area(const RECT& window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // MONITOR_DEFAULTTONEAREST finds a monitor even for an off-screen rectangle; if the lookup
  // fails, the primary screen's size at the origin is used instead.
  if (!GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info)) {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return info.rcWork;
}

DpiCalls system_dpi_calls() {
  DpiCalls calls;
  // GetProcAddress gives null where user32 lacks the export, so the field stays null there; the
  // cast through void* turns the FARPROC into the field's own pointer type.
  calls.enable_non_client_scaling =
      reinterpret_cast<decltype(calls.enable_non_client_scaling)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling")));
  return calls;
}

int to_physical(double logical, UINT dpi) {
  // 100 logical units at 144 dpi give 150 pixels; std::lround rounds halves away from zero.
  return static_cast<int>(std::lround(logical * dpi / kLogicalDpi));
}

SIZE frame_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi,
                const DpiCalls& calls) {
  RECT frame{0, 0, to_physical(width, dpi), to_physical(height, dpi)};
  // The rectangle grows outward from the client origin, so left and top turn negative and the
  // differences below give the outer size; the result of the call is not checked.
  calls.adjust_frame(&frame, style, FALSE, ex_style, dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

RECT fitted_window(double width, double height, DWORD style, DWORD ex_style, UINT dpi, POINT at,
                   const RECT& work, const DpiCalls& calls) {
  const RECT client{0, 0, to_physical(width, dpi), to_physical(height, dpi)};
  RECT outer = client;
  calls.adjust_frame(&outer, style, FALSE, ex_style, dpi);
  // Each side's frame thickness as a positive number: a client area of 0..800 inside an outer area
  // of -8..808 gives left 8 and right 8.
  const FrameExtents frame{client.left - outer.left, client.top - outer.top,
                           outer.right - client.right, outer.bottom - client.bottom};
  const FittedWindow fitted =
      fit_window(client.right, client.bottom, frame, at.x, at.y,
                 {work.left, work.top, work.right - work.left, work.bottom - work.top});
  // The outer rectangle is rebuilt from the returned content size, so a client area that
  // fit_window shortened also shortens the window.
  return RECT{fitted.frame_x, fitted.frame_y,
              fitted.frame_x + frame.left + fitted.content_width + frame.right,
              fitted.frame_y + frame.top + fitted.content_height + frame.bottom};
}

POINT fixed_position(std::pair<double, double> logical, SIZE frame, UINT dpi) {
  // 40000 logical units at 96 dpi with frame.cx 800 come out as 31967.
  return POINT{clamp_to_16_bits(to_physical(logical.first, dpi), frame.cx),
               clamp_to_16_bits(to_physical(logical.second, dpi), frame.cy)};
}

}  // namespace vorlix
