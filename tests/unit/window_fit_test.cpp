/*
 * Checks fit_window for a 460 by 760 content area, framed and unframed, against screen areas of
 * various sizes and positions, some of them negative. Each row expects the content width
 * unchanged, the content height cut only by what the frame and the area leave, at least one row,
 * and the frame position pulled inside the area.
 */
#include "core/window_fit.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(WindowFit, ContentShortenedOnlyAsFarAsTheFrameNeedsAndTheFrameMovedWithinTheArea) {
  const FrameExtents none{};
  const FrameExtents decorated{4, 30, 4, 4};
  struct Case {
    const char* what;
    FrameExtents frame;
    int frame_x, frame_y;
    ScreenArea available;
    FittedWindow expected;
  };
  // clang-format off
  const Case cases[] = {
      {"fits as asked, stays where it is", decorated, 100, 50, {0, 0, 1920, 1040},
       {460, 760, 100, 50}},
      {"exactly as tall as the area", decorated, 0, 0, {0, 0, 1366, 794}, {460, 760, 0, 0}},
      {"one row short: shorter content, frame unmoved", decorated, 0, 0, {0, 0, 1366, 793},
       {460, 759, 0, 0}},
      {"no window manager, small screen", none, 0, 0, {0, 0, 1024, 600}, {460, 600, 0, 0}},
      {"frame below a top panel and over a bottom one", decorated, 30, 10, {0, 24, 1024, 536},
       {460, 502, 30, 24}},
      {"hanging off the right and the bottom", decorated, 900, 500, {0, 0, 1024, 600},
       {460, 566, 556, 0}},
      {"left of and above the area", none, -300, -20, {1920, 100, 1024, 600},
       {460, 600, 1920, 100}},
      {"on a second screen to the left", decorated, -1100, 300, {-1280, 0, 1280, 720},
       {460, 686, -1100, 0}},
      {"narrower than the window: at the left edge", none, 50, 0, {0, 0, 400, 300},
       {460, 300, 0, 0}},
      {"a frame taller than the area still leaves some content", decorated, 0, 0,
       {0, 0, 800, 20}, {460, 1, 0, 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Example, "hanging off": the frame adds 8 columns and 34 rows, so 468 wide fits only from x =
    // 1024 - 468 = 556, and 600 - 34 = 566 rows of content start at y = 0.
    const FittedWindow got = fit_window(460, 760, c.frame, c.frame_x, c.frame_y, c.available);
    EXPECT_EQ(got.content_width, c.expected.content_width) << c.what;
    EXPECT_EQ(got.content_height, c.expected.content_height) << c.what;
    EXPECT_EQ(got.frame_x, c.expected.frame_x) << c.what;
    EXPECT_EQ(got.frame_y, c.expected.frame_y) << c.what;
  }
}

}  // namespace
}  // namespace vorlix
