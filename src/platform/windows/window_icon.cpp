#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/window_icon.h"
#include "platform/windows/dib_info.h"
#include "platform/windows/handles.h"
#include "platform/windows/icon_pixels.h"

namespace vorlix {

namespace win {

namespace {

// The icon group that the executable's resources carry.
constexpr WORD kIconGroupId = 32512;

std::optional<std::vector<std::uint8_t>> bitmap_pixels(HBITMAP bitmap, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 4);
  BITMAPINFO info = win::top_down_32bit_info(width, height);
  int lines = 0;
  {
    const UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    lines = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                      DIB_RGB_COLORS);
  }
  if (lines != height) return std::nullopt;
  return pixels;
}

}  // namespace

std::optional<WindowIcon> icon_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  const UniqueBitmap color(info.hbmColor);
  const UniqueBitmap mask(info.hbmMask);
  // A monochrome icon has its image in the mask alone; it is not supported.
  if (!color || color.get() == INVALID_HANDLE_VALUE) return std::nullopt;

  std::optional<std::vector<std::uint8_t>> pixels = bitmap_pixels(color.get(), width, height);
  if (!pixels) return std::nullopt;
  const bool no_alpha = [&] {
    for (std::size_t i = 3; i < pixels->size(); i += 4) {
      if ((*pixels)[i] != 0) return false;
    }
    return true;
  }();
  if (no_alpha) {
    // An image without transparency: opaque where the mask is black.
    const std::optional<std::vector<std::uint8_t>> mask_pixels =
        bitmap_pixels(mask.get(), width, height);
    if (!mask_pixels) return std::nullopt;
    const std::size_t count = std::min(pixels->size(), mask_pixels->size()) / 4;
    for (std::size_t p = 0; p < count; ++p) {
      (*pixels)[p * 4 + 3] = (*mask_pixels)[p * 4] == 0 ? 255 : 0;
    }
  }
  for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) {
    std::swap((*pixels)[i], (*pixels)[i + 2]);  // blue, green, red → red, green, blue
  }
  return WindowIcon{std::move(*pixels), static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height)};
}

}  // namespace win

std::optional<WindowIcon> default_window_icon() {
  int width = GetSystemMetrics(SM_CXICON);
  if (width <= 0) width = 32;
  int height = GetSystemMetrics(SM_CYICON);
  if (height <= 0) height = 32;

  const HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr || module == INVALID_HANDLE_VALUE) return std::nullopt;
  const HANDLE loaded =
      LoadImageW(module, MAKEINTRESOURCEW(win::kIconGroupId), IMAGE_ICON, width, height, 0);
  if (loaded == nullptr || loaded == INVALID_HANDLE_VALUE) return std::nullopt;
  const win::UniqueIcon icon(static_cast<HICON>(loaded));
  return win::icon_pixels(icon.get(), width, height);
}

}  // namespace vorlix
