#pragma once

#include <optional>
#include <string>

#include "core/json_text.h"

namespace vorlix {

struct AppHandle;

inline constexpr std::string_view kNetworkErrorText =
    "Keine Verbindung zum Vorlix-Server. Internet prüfen.";

// "low", "mid" or "high" exactly; nullopt otherwise.
std::optional<std::string> parse_quality(const Json* v);

// One message of the host page (the argument msg of host_msg).
void handle_host_msg(AppHandle& handle, const Json& msg);

// Lets go of the left button if a phone holds it down; for when phones leave
// or the host page goes. Takes the mouse_down lock: the caller holds no lock.
void release_held_button(AppHandle& handle);

}  // namespace vorlix
