#pragma once

#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {

// Turns off what the browser offers and a packaged program does not show:
// DevTools, the browser's context menu, the status bar, zoom by Ctrl+wheel,
// and, where the runtime has it, taking files dropped from outside (a dropped
// file would replace the page). Each setting stands alone: one the runtime
// refuses leaves the others and the view as they are.
void apply_packaged_settings(ICoreWebView2Controller& controller, ICoreWebView2& webview);

}  // namespace vorlix::webview2
