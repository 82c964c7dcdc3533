#include "shell/win32/webview2/packaged_settings.h"

#include "shell/win32/webview2/com.h"

namespace vorlix::webview2 {

void apply_packaged_settings(ICoreWebView2Controller& controller, ICoreWebView2& webview) {
  // A refused setting costs polish, not safety (whoever can press F12 here
  // owns this PC and the program's files already), so none fails the view.
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview.get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  // Older runtimes lack the interface; their views keep taking drops.
  const auto controller4 =
      ComPtr<ICoreWebView2Controller>::retain(&controller).query<ICoreWebView2Controller4>();
  if (controller4) controller4->put_AllowExternalDrop(FALSE);
}

}  // namespace vorlix::webview2
