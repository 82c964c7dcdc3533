// Links the WebView2 web view into the Win32 shell as the build's web view.

#include "shell/page_link/page_origin.h"
#include "shell/win32/web_view_factory.h"
#include "shell/win32/webview2/webview2_factory.h"

namespace vorlix {

WebViewFactory make_web_view_factory() { return webview2_factory(page_origin()); }

}  // namespace vorlix
