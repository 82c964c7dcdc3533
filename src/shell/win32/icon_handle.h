#pragma once

#include <optional>

#include "core/window_icon.h"
#include "platform/windows/handles.h"

namespace vorlix {

// The program's icon pixels as an icon handle for windows and the tray; an
// empty handle when there are none or the conversion fails.
win::UniqueIcon icon_from_pixels(const std::optional<WindowIcon>& icon);

}  // namespace vorlix
