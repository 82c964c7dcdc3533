#pragma once

#include <string>

#include "platform/windows/win32.h"

namespace vorlix::webview2 {

// No WebView2 runtime on this PC (or none left of the one it had).
bool is_runtime_missing(HRESULT result);

// The text of a web view that could not be built: says plainly when the
// runtime is missing, else gives the HRESULT and the system's message for it.
std::string creation_error_text(HRESULT result);

// The runtime did not finish building the view within the wait.
std::string creation_timeout_text(unsigned seconds);

}  // namespace vorlix::webview2
