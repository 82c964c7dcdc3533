#pragma once

#include <string>

#include "platform/windows/win32.h"

namespace vorlix::win {

// The system's text for an error code: "message (os error N)", the message
// from FormatMessageW in the system's language without trailing white space;
// "OS Error N (FormatMessageW() returned error M)" when there is none.
std::string os_error_text(DWORD code);

}  // namespace vorlix::win
