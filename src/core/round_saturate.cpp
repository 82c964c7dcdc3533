/*
 * Converts a double to a 32-bit integer by rounding, clamping to the int32 limits.
 */
#include "core/round_saturate.h"

#include <cmath>
#include <limits>

namespace vorlix {

std::int32_t round_saturate32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  // Both limits are exact in a double, so the comparisons clamp correctly.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

}  // namespace vorlix
