#pragma once

namespace vorlix {

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The frame's thickness on each side of a window's content; all zero for a window without one.
struct FrameExtents {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct FittedWindow {
  int content_width = 0, content_height = 0;
  int frame_x = 0, frame_y = 0;  // the frame's top-left corner
};

// A window of fixed content size within an area of the screen: its content as tall as asked
// where the whole window, frame included, fits the area's height, else just as tall as fits;
// and the frame moved no further than it takes to stand within the area. A window wider than
// the area keeps its width and stands at the area's left edge.
FittedWindow fit_window(int content_width, int wanted_content_height, FrameExtents frame,
                        int frame_x, int frame_y, ScreenArea available);

}  // namespace vorlix
