#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/screen.h"

namespace vorlix {

class BandWorkers;

// The primary monitor of an X display, grabbed through shared memory, scaled
// by area averaging, with the pointer's cursor image drawn in.
class X11Screen final : public Screen {
 public:
  // Empty name: $DISPLAY. The connection is opened on the first grab and
  // opened again on a later grab if that failed.
  explicit X11Screen(std::string display_name = {});
  ~X11Screen() override;
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  std::optional<Frame> grab_screen(int quality_level) override;
  std::optional<Frame> grab_screen_rows(int quality_level, FrameRowSink& sink) override;
  void recycle(Frame&& frame) override;
  // The connections, their shared memory and the spare frame go; the next
  // grab opens them again.
  void release() override;

 private:
  class Connection;
  std::optional<Frame> grab(int quality_level, FrameRowSink* sink);
  const std::string display_name_;
  // An old and a new capture thread can overlap for a frame; they take turns.
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<BandWorkers> workers_;    // started with the first connection
  std::vector<std::uint8_t> spare_pixels_;  // the last frame's memory, for the next one
  // The spare pixels are the last frame made, untouched: a screen that has not
  // changed since is handed out again without a grab.
  bool spare_is_last_made_ = false;
};

// The system cursor size in pixels: Xcursor.size from the display's
// resources, else $XCURSOR_SIZE, else 32. Null resources: none set.
int system_cursor_size(const char* resource_manager_string);

}  // namespace vorlix
