#pragma once

#include <cstdint>
#include <string_view>

namespace vorlix {

struct AppHandle;

// "iPhone verbunden", "Bereit" or "Offline".
std::string_view tray_status_text(std::uint64_t clients, std::string_view status);

// State to the settings page ("window.R&&R.update(...)") and the tray.
// Event-loop thread; takes the AppInner lock itself.
void push_state(AppHandle& handle);

}  // namespace vorlix
