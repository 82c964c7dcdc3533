#pragma once

#include "platform/windows/win32.h"

namespace vorlix::win {

// The pixel layout every frame and icon read here uses: 32 bits a pixel,
// BI_RGB, rows top-down (negative height), every other field 0.
inline BITMAPINFO top_down_32bit_info(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace vorlix::win
