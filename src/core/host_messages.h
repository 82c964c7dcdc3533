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

}  // namespace vorlix
