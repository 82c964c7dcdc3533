#pragma once

#include <cstdint>

namespace vorlix {

// Rounds halves away from zero, saturating to 32 bits; NaN gives 0.
std::int32_t round_saturate32(double v);

}  // namespace vorlix
