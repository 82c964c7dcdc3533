// Until the engine's own web view is linked in, every window fails to build
// with this text, and the program runs on without its pages.

#include "shell/win32/web_view_factory.h"

namespace vorlix {

WebViewFactory make_web_view_factory() {
  return [](const WebViewSpec&) {
    return WebViewBuild{nullptr, "no web view engine in this build"};
  };
}

}  // namespace vorlix
