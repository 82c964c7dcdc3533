#pragma once

#include <string>

#include "shell/win32/web_view.h"

namespace vorlix {

// The real web view: WebView2, built inside spec.parent. Requests for
// addresses of own_origin ("https://host") go to spec.events.serve. Call
// it on the UI thread; it initialises COM there (apartment-threaded) and
// waits for the runtime in a nested message loop of at most 30 s. The web
// views keep their data in %LOCALAPPDATA%\Vorlix Remote\WebView2.
WebViewFactory webview2_factory(std::string own_origin);

}  // namespace vorlix
