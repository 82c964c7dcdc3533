#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix {

// The program's icon in memory: rows top-down, 4 bytes per pixel (red, green,
// blue, alpha).
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The icon at the system's large-icon size; nullopt on any failure (silently).
// Each platform implements it.
std::optional<WindowIcon> default_window_icon();

}  // namespace vorlix
