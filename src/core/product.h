#pragma once

#include <string_view>

// Both come from the build (CMake option VORLIX_MAKER_HOST); the identifier is
// the maker's domain reversed + ".vorlixremote".
#ifndef VORLIX_MAKER_HOST
#define VORLIX_MAKER_HOST "vorlixstudio.de"
#endif
#ifndef VORLIX_IDENTIFIER
#define VORLIX_IDENTIFIER "de.vorlixstudio.vorlixremote"
#endif

namespace vorlix {

inline constexpr std::string_view kProductName = "Vorlix Remote";
inline constexpr std::string_view kVersion = "1.0.0";
// The maker's web host: the site that the tray and the logo open, and the host
// of the phone-side pairing page. One build setting (VORLIX_MAKER_HOST).
inline constexpr std::string_view kMakerHost = VORLIX_MAKER_HOST;
// How a start that cannot go on ends, on the standard error stream, before the
// cause: the shell cannot be built, or its set-up (the settings window, the
// tray) fails.
inline constexpr std::string_view kStartFailure = "Vorlix Remote konnte nicht gestartet werden: ";
// Reverse-domain application identifier; names the single-instance objects.
inline constexpr std::string_view kIdentifier = VORLIX_IDENTIFIER;

}  // namespace vorlix
