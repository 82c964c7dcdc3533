#pragma once

#include "core/screen.h"

namespace vorlix {

// The primary screen through GDI: StretchBlt in HALFTONE mode straight into a
// top-down 32-bit DIB section of the frame size, the cursor drawn with
// DrawIconEx. Stateless: overlapping capture threads each use their own DCs.
class GdiScreen final : public Screen {
 public:
  std::optional<Frame> grab_screen(int quality_level) override;
};

}  // namespace vorlix
