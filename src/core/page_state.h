#pragma once

#include <string>
#include <string_view>

#include "core/json_text.h"

namespace vorlix {

struct AppInner;
struct Settings;
class Os;

// Compact {"i":id,"k":key,"n":name}.
std::string pairing_payload(const Settings& s);
// "https://<maker host>/vorlix-remote/#add=" + URL-safe base64 of the payload.
std::string pairing_link(const Settings& s);
// The QR code of a text (level M, smallest version) as SVG; "" when it does
// not fit into version 40.
std::string qr_svg(std::string_view text);

// The PageState; the caller holds the AppInner lock.
Json build_state_json(const AppInner& inner, Os& os);

}  // namespace vorlix
