#include "core/window_fit.h"

#include <algorithm>

namespace vorlix {

namespace {

// The nearest start in [low, high - length], or low where the length exceeds the room.
int within(int start, int length, int low, int high) {
  return std::max(low, std::min(start, high - length));
}

}  // namespace

FittedWindow fit_window(int content_width, int wanted_content_height, FrameExtents frame,
                        int frame_x, int frame_y, ScreenArea available) {
  const int room = available.height - frame.top - frame.bottom;
  // A window needs some content to be a window at all, however small the area.
  const int content_height = std::max(1, std::min(wanted_content_height, room));
  const int outer_width = content_width + frame.left + frame.right;
  const int outer_height = content_height + frame.top + frame.bottom;
  return {content_width, content_height,
          within(frame_x, outer_width, available.x, available.x + available.width),
          within(frame_y, outer_height, available.y, available.y + available.height)};
}

}  // namespace vorlix
