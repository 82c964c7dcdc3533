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

}  // namespace

int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kLogicalDpi));
}

SIZE frame_size(double width, double height, DWORD style, DWORD ex_style, UINT dpi,
                const DpiCalls& calls) {
  RECT frame{0, 0, to_physical(width, dpi), to_physical(height, dpi)};
  calls.adjust_frame(&frame, style, FALSE, ex_style, dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

POINT fixed_position(std::pair<double, double> logical, SIZE frame, UINT dpi) {
  return POINT{clamp_to_16_bits(to_physical(logical.first, dpi), frame.cx),
               clamp_to_16_bits(to_physical(logical.second, dpi), frame.cy)};
}

}  // namespace vorlix
