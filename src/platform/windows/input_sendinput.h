#pragma once

#include "core/input_sink.h"

namespace vorlix {

// Hands the core's record lists to SendInput, one call per list, and reads
// the metrics, the cursor position and the system DPI as Windows reports them.
class SendInputSink final : public InputSink {
 public:
  void send_input(std::span<const InputRecord> records) override;
  ScreenMetrics metrics() override;
  bool cursor_pos(Point& out) override;
  unsigned dpi() override;
};

}  // namespace vorlix
