#pragma once

#include <optional>

#include "core/window_icon.h"
#include "platform/windows/win32.h"

namespace vorlix::win {

// The pixels of an icon as red, green, blue, alpha rows, top-down, read at
// width × height. Where the colour image has no alpha at all, the mask
// supplies it. nullopt for a monochrome icon and on any GDI failure. The
// icon stays the caller's; every GDI object made here is released.
std::optional<WindowIcon> icon_pixels(HICON icon, int width, int height);

}  // namespace vorlix::win
