#pragma once

#include <memory>
#include <string>

#include "shell/win32/web_view.h"
#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {

// A WebView2 controller inside its parent window, seen through the shell's
// WebView. Pages of own_origin are answered by events.serve (a 500 where they
// cannot be, never the network); everything else goes to the network as usual.
class WebView2View final : public WebView {
 public:
  struct Attached {
    std::unique_ptr<WebView2View> view;
    HRESULT error = S_OK;
  };
  // Takes over a controller that the runtime has just built in spec.parent.
  static Attached attach(ComPtr<ICoreWebView2Environment> environment,
                         ComPtr<ICoreWebView2Controller> controller, const WebViewSpec& spec,
                         const std::string& own_origin);
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  void add_init_script(const std::string& script) override;
  void navigate(const std::string& url) override;
  void eval_script(const std::string& script) override;
  void post_message(const std::string& json) override;
  void set_bounds(const RECT& bounds) override;
  void set_visible(bool visible) override;
  void notify_parent_moved() override;
  void move_focus_in() override;

  // What the runtime's event handlers reach; they may outlive the view.
  struct Shared {
    WebViewEvents events;
    ComPtr<ICoreWebView2Environment> environment;
  };

 private:
  WebView2View(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webview,
               std::shared_ptr<Shared> shared);
  HRESULT subscribe(const std::string& own_origin);

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::shared_ptr<Shared> shared_;
  EventRegistrationToken navigation_starting_{};
  EventRegistrationToken new_window_requested_{};
  EventRegistrationToken web_message_received_{};
  EventRegistrationToken web_resource_requested_{};
  EventRegistrationToken process_failed_{};
};

}  // namespace vorlix::webview2
