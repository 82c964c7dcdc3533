// GdiScreen on wine's desktop: frame sizes, scaled pixels and the cursor.
#include "platform/windows/screen_gdi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/capture.h"
#include "desktop.h"
#include "platform/windows/dib_info.h"
#include "platform/windows/handles.h"

namespace vorlix {
namespace {

using testing::SolidWindow;

// One pixel's colour in the frame's byte order; the fourth byte of each pixel is left out of
// comparisons.
struct Bgr {
  std::uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

Bgr pixel_at(const Frame& frame, int x, int y) {
  // Frames hold 4 bytes per pixel in rows w pixels wide; in a 10-wide frame, x 2 and y 1 start at
  // (1·10 + 2)·4 = 48, and bytes 48 to 50 are read as blue, green, red.
  const std::size_t i = (static_cast<std::size_t>(y) * frame.w + x) * 4;
  return {frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2]};
}

std::ostream& operator<<(std::ostream& out, const Bgr& p) {
  return out << "bgr(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << ")";
}

constexpr COLORREF kWindowColor = RGB(200, 30, 60);
// RGB keeps red in the low byte, while the frame stores blue first, so 200, 30, 60 shows up as b
// 60, g 30, r 200.
constexpr Bgr kWindowBgr{60, 30, 200};

// For levels 0 to 2 each grabbed frame must have frame_geometry's width and height for the screen
// size and exactly w × h × 4 bytes.
TEST(GdiScreen, FramesFollowTheSizeRuleOfEachLevel) {
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(sw, 0);
  GdiScreen screen;
  for (int level = 0; level <= 2; ++level) {
    const std::optional<Frame> frame = screen.grab_screen(level);
    ASSERT_TRUE(frame) << "level " << level;
    const FrameGeometry expected = frame_geometry(sw, sh, level);
    EXPECT_EQ(frame->w, expected.w) << "level " << level;
    EXPECT_EQ(frame->h, expected.h) << "level " << level;
    EXPECT_EQ(frame->pixels.size(), static_cast<std::size_t>(expected.w) * expected.h * 4);
  }
}

TEST(GdiScreen, ScalesTheScreenContent) {
  // A 600 × 400 window a third into the screen, away from the pointer. (Wine
  // places the cursor only once its display driver is loaded.)
  POINT ignored;
  GetCursorPos(&ignored);
  // Puts the pointer at (5, 5), outside the window, so a cursor drawn into the frame cannot cover
  // the sampled points.
  SetCursorPos(5, 5);
  const RECT rect{600, 300, 1200, 700};
  const SolidWindow window(rect, kWindowColor);
  GdiScreen screen;
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  for (int level = 0; level <= 2; ++level) {
    const std::optional<Frame> frame = screen.grab_screen(level);
    ASSERT_TRUE(frame);
    // s scales screen coordinates to frame coordinates for this level; sampled points are
    // multiplied by it and truncated.
    const double s = frame_geometry(sw, sh, level).s;
    // Well inside the window, halftone averaging sees nothing but its colour.
    EXPECT_EQ(pixel_at(*frame, static_cast<int>(900 * s), static_cast<int>(500 * s)), kWindowBgr)
        << "level " << level;
    // (300, 500) lies left of the window, which starts at x 600, so it must not show the window's
    // colour at any level.
    EXPECT_NE(pixel_at(*frame, static_cast<int>(300 * s), static_cast<int>(500 * s)), kWindowBgr)
        << "level " << level;
  }
}

// A 32 × 32 cursor of opaque green with its hot spot at the top-left corner.
win::UniqueIcon make_green_cursor() {
  // A 32 × 32 top-down DIB section whose pixels are read as 32-bit values, alpha in the top byte
  // and blue in the bottom.
  BITMAPINFO info = win::top_down_32bit_info(32, 32);
  void* bits = nullptr;
  const win::UniqueBitmap color(
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < 32 * 32; ++i) pixels[i] = 0xFF00FF00;  // alpha 255, green
  const std::array<BYTE, 32 * 4> opaque{};                   // AND mask all 0
  const win::UniqueBitmap mask(CreateBitmap(32, 32, 1, 1, opaque.data()));
  // FALSE makes it a cursor, with its hot spot at (0, 0).
  ICONINFO cursor{FALSE, 0, 0, mask.get(), color.get()};
  return win::UniqueIcon(CreateIconIndirect(&cursor));
}

// Puts the green cursor over the window at (1000, 600) and checks that each level draws it inside
// the rectangle cursor_placement gives for that point, a hot spot of 0, 0, the system cursor size
// and the level's scale.
TEST(GdiScreen, DrawsTheCursorScaledAtItsPlace) {
  const win::UniqueIcon cursor = make_green_cursor();
  ASSERT_TRUE(cursor);
  const RECT rect{400, 200, 1400, 800};
  const SolidWindow window(rect, kWindowColor, cursor.get());
  // Wine reports a cursor only while the pointer is over one of its windows.
  const POINT at{1000, 600};
  SetCursorPos(at.x, at.y);
  SetCursor(cursor.get());
  // Waits until the system reports this very cursor at this x before grabbing; the test stops if
  // pump_until gives up.
  ASSERT_TRUE(testing::pump_until([&] {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) && info.hCursor == cursor.get() && info.ptScreenPos.x == at.x;
  }));

  GdiScreen screen;
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  const Bgr green{0, 255, 0};
  for (int level = 0; level <= 2; ++level) {
    const std::optional<Frame> frame = screen.grab_screen(level);
    ASSERT_TRUE(frame);
    const double s = frame_geometry(sw, sh, level).s;
    const CursorPlacement c = cursor_placement(at.x, at.y, 0, 0, GetSystemMetrics(SM_CXCURSOR),
                                               GetSystemMetrics(SM_CYCURSOR), s);
    // One pixel in from the top-left corner and two from the bottom-right keep the samples off
    // edges where scaling blends the cursor with the window.
    EXPECT_EQ(pixel_at(*frame, c.x + 1, c.y + 1), green) << "level " << level;
    EXPECT_EQ(pixel_at(*frame, c.x + c.cx - 2, c.y + c.cy - 2), green) << "level " << level;
    // Two pixels right of the rectangle and three to its left, at half its height, must show the
    // window, which spans x 400 to 1400, so the cursor is neither drawn too wide nor shifted.
    EXPECT_EQ(pixel_at(*frame, c.x + c.cx + 2, c.y + c.cy / 2), kWindowBgr) << "level " << level;
    EXPECT_EQ(pixel_at(*frame, c.x - 3, c.y + c.cy / 2), kWindowBgr) << "level " << level;
  }
}

}  // namespace
}  // namespace vorlix
