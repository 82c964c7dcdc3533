/*
 * Checks that round_saturate32 rounds to nearest with halves away from zero, maps NaN to 0 and
 * clamps values beyond the int32 range to its limits.
 */
#include "core/round_saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorlix {
namespace {

TEST(RoundSaturate32, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    std::int32_t out;
  };
  // 2147483647.4 rounds down to the maximum itself, just inside the range.
  for (const Case& c :
       {Case{2.5, 3}, Case{-2.5, -3}, Case{2.4999, 2}, Case{-0.4, 0}, Case{std::nan(""), 0},
        Case{1e300, std::numeric_limits<std::int32_t>::max()},
        Case{-1e300, std::numeric_limits<std::int32_t>::min()}, Case{2147483647.4, 2147483647}}) {
    EXPECT_EQ(round_saturate32(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vorlix
