/*
 * Turns optional RGBA pixels into an icon handle. The pixels go into a top-down 32-bit DIB section
 * in BGRA order. An all-zero monochrome mask goes with it, and CreateIconIndirect joins the two.
 * Every failed step gives an empty handle.
 */
#include "shell/win32/icon_handle.h"

#include <cstring>
#include <vector>

namespace vorlix {

win::UniqueIcon icon_from_pixels(const std::optional<WindowIcon>& icon) {
  // The pixel buffer must hold exactly four bytes per pixel, so a 16×16 icon needs 1024 bytes; any
  // other size, or a zero side, is refused.
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) {
    return nullptr;
  }
  const int width = static_cast<int>(icon->width);
  const int height = static_cast<int>(icon->height);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top-down, as the pixels are
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  win::UniqueScreenDc screen(GetDC(nullptr));
  win::UniqueBitmap color(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                           DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Each pixel's first and third bytes swap, so R,G,B,A becomes B,G,R,A in memory, which the masks
  // above read as 0xAARRGGBB.
  for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
    out[i] = icon->rgba[i + 2];
    out[i + 1] = icon->rgba[i + 1];
    out[i + 2] = icon->rgba[i];
    out[i + 3] = icon->rgba[i + 3];
  }
  // The alpha channel decides; the mask only has to exist.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>((width + 15) / 16 * 2) * height);
  // Mask rows are padded to 16 bits: a width of 20 gives (20+15)/16*2 = 4 bytes per row.
  win::UniqueBitmap mask(CreateBitmap(width, height, 1, 1, zeros.data()));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = static_cast<HBITMAP>(color.get());
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  return win::UniqueIcon(CreateIconIndirect(&info));
}

}  // namespace vorlix
