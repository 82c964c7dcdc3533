#include "shell/win32/window_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlix {

namespace {

constexpr double kLogicalDpi = 96.0;

int clamp_to_16_bits(int value, int extent) {
  constexpr int low = std::numeric_limits<std::int16_t>::min();
  constexpr int high = std::numeric_limits<std::int16_t>::max();
  return std::clamp(value, low, std::max(low, high - extent));
}

// The start of a span of `extent` moved to lie within [low, high), or at low
// where it is longer.
int within(int start, int extent, int low, int high) {
  return std::max(low, std::min(start, high - extent));
}

}  // namespace

RECT monitor_work_area(const RECT& window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info)) {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return info.rcWork;
}

DpiCalls system_dpi_calls() {
  DpiCalls calls;
  calls.enable_non_client_scaling =
      reinterpret_cast<decltype(calls.enable_non_client_scaling)>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling")));
  return calls;
}

int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kLogicalDpi));
}

SIZE frame_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi,
                const DpiCalls& calls) {
  RECT frame{0, 0, to_physical(width, dpi), to_physical(height, dpi)};
  calls.adjust_frame(&frame, style, FALSE, ex_style, dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

RECT fitted_window(double width, double height, DWORD style, DWORD ex_style, UINT dpi, POINT at,
                   const RECT& work, const DpiCalls& calls) {
  SIZE frame = frame_size(width, height, style, ex_style, dpi, calls);
  const int work_height = work.bottom - work.top;
  if (frame.cy > work_height) {
    // Whatever the frame takes comes off the page, which scrolls.
    const int client_height = to_physical(height, dpi) - (frame.cy - work_height);
    RECT shorter{0, 0, to_physical(width, dpi), std::max(client_height, 1)};
    calls.adjust_frame(&shorter, style, FALSE, ex_style, dpi);
    frame = SIZE{shorter.right - shorter.left, shorter.bottom - shorter.top};
  }
  const int left = within(at.x, frame.cx, work.left, work.right);
  const int top = within(at.y, frame.cy, work.top, work.bottom);
  return RECT{left, top, left + frame.cx, top + frame.cy};
}

POINT fixed_position(std::pair<double, double> logical, SIZE frame, UINT dpi) {
  return POINT{clamp_to_16_bits(to_physical(logical.first, dpi), frame.cx),
               clamp_to_16_bits(to_physical(logical.second, dpi), frame.cy)};
}

}  // namespace vorlix
