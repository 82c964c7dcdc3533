#include "shell/win32/webview2/webview2_view.h"

#include <optional>
#include <utility>

#include "core/json_text.h"
#include "platform/windows/wide_text.h"
#include "shell/win32/webview2/packaged_settings.h"
#include "shell/win32/webview2/page_answer.h"

namespace vorlix::webview2 {

namespace {

std::optional<std::string> utf8(const CoTaskText& text) { return win::to_utf8(text.view()); }

// The runtime also runs document-creation scripts in child frames; the shell
// wants them in the main frame only. An indirect eval keeps the script's own
// global scope, as if it had been added unwrapped.
std::string main_frame_only(const std::string& script) {
  return "if (window === window.top) (0, eval)(" + js_string(script) + ");";
}

void on_navigation_starting(WebView2View::Shared& shared,
                            ICoreWebView2NavigationStartingEventArgs* args) {
  const auto allow = shared.events.allow_navigation;  // a copy: the call may end the view
  if (!allow) return;
  CoTaskText uri;
  std::optional<std::string> url;
  if (SUCCEEDED(args->get_Uri(uri.put()))) url = utf8(uri);
  if (!url || !allow(*url)) args->put_Cancel(TRUE);
}

void on_web_message(WebView2View::Shared& shared, ICoreWebView2WebMessageReceivedEventArgs* args) {
  const auto deliver = shared.events.on_message;
  if (!deliver) return;
  CoTaskText source;
  CoTaskText message;
  // The page's calls are posted as text; anything else is none of ours.
  if (FAILED(args->get_Source(source.put())) ||
      FAILED(args->TryGetWebMessageAsString(message.put()))) {
    return;
  }
  const auto source_url = utf8(source);
  const auto text = utf8(message);
  if (source_url && text) deliver(*source_url, *text);
}

// Whatever goes wrong, the request is answered here: the filter hands over
// only the program's own origin, which must never reach the network.
WebResponse served_answer(const WebView2View::Shared& shared,
                          ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskText uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
    return server_error();
  }
  const auto serve = shared.events.serve;
  const auto url = utf8(uri);
  if (!serve || !url) return server_error();
  try {
    return serve(*url);
  } catch (...) {
    return server_error();
  }
}

void on_web_resource(WebView2View::Shared& shared,
                     ICoreWebView2WebResourceRequestedEventArgs* args) {
  const auto answer = make_page_answer(*shared.environment.get(), served_answer(shared, args));
  args->put_Response(answer.get());
}

void on_process_failed(WebView2View::Shared& shared, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  ProcessLoss loss{};
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      loss = ProcessLoss::browser_exited;  // the runtime has closed the view
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      loss = ProcessLoss::renderer_exited;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      loss = ProcessLoss::renderer_unresponsive;
      break;
    default:
      // A failed frame, GPU or helper process leaves the page standing; the
      // runtime recovers those itself.
      return;
  }
  const auto report = shared.events.on_process_failed;  // a copy: the call may end the view
  if (report) report(loss);
}

template <class Interface, class Args>
ComPtr<Interface> event_handler(const std::shared_ptr<WebView2View::Shared>& shared,
                                void (*on_event)(WebView2View::Shared&, Args*)) {
  return make_handler<Interface>([shared, on_event](ICoreWebView2*, Args* args) {
    if (args) on_event(*shared, args);
  });
}

}  // namespace

WebView2View::WebView2View(ComPtr<ICoreWebView2Controller> controller,
                           ComPtr<ICoreWebView2> webview, std::shared_ptr<Shared> shared)
    : controller_(std::move(controller)),
      webview_(std::move(webview)),
      shared_(std::move(shared)) {}

WebView2View::Attached WebView2View::attach(ComPtr<ICoreWebView2Environment> environment,
                                            ComPtr<ICoreWebView2Controller> controller,
                                            const WebViewSpec& spec,
                                            const std::string& own_origin) {
  Attached attached;
  if (spec.background) {
    if (auto controller2 = controller.query<ICoreWebView2Controller2>()) {
      const Rgba c = *spec.background;
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
    }
  }
  RECT bounds{};
  GetClientRect(spec.parent, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);

  ComPtr<ICoreWebView2> webview;
  const HRESULT got = controller->get_CoreWebView2(webview.put());
  if (FAILED(got) || !webview) {
    controller->Close();
    attached.error = FAILED(got) ? got : E_NOINTERFACE;
    return attached;
  }
  apply_packaged_settings(*controller.get(), *webview.get());
  auto shared = std::make_shared<Shared>(Shared{spec.events, std::move(environment)});
  std::unique_ptr<WebView2View> view(
      new WebView2View(std::move(controller), std::move(webview), std::move(shared)));
  if (const HRESULT subscribed = view->subscribe(own_origin); FAILED(subscribed)) {
    attached.error = subscribed;  // the destructor closes the controller
    return attached;
  }
  if (spec.take_focus && GetForegroundWindow() == GetAncestor(spec.parent, GA_ROOT)) {
    view->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  attached.view = std::move(view);
  return attached;
}

HRESULT WebView2View::subscribe(const std::string& own_origin) {
  HRESULT result = webview_->add_NavigationStarting(
      event_handler<ICoreWebView2NavigationStartingEventHandler>(shared_, on_navigation_starting)
          .get(),
      &navigation_starting_);
  if (SUCCEEDED(result)) {
    // No page of this program opens a window: every request is refused, and
    // refused without a window of the runtime's own standing in for it.
    result = webview_->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              if (args) args->put_Handled(TRUE);
            })
            .get(),
        &new_window_requested_);
  }
  if (SUCCEEDED(result)) {
    result = webview_->add_WebMessageReceived(
        event_handler<ICoreWebView2WebMessageReceivedEventHandler>(shared_, on_web_message).get(),
        &web_message_received_);
  }
  if (SUCCEEDED(result)) {
    result = webview_->add_WebResourceRequested(
        event_handler<ICoreWebView2WebResourceRequestedEventHandler>(shared_, on_web_resource)
            .get(),
        &web_resource_requested_);
  }
  if (SUCCEEDED(result)) {
    const std::wstring filter = win::to_wide(own_origin + "/*");
    result = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (SUCCEEDED(result)) {
    result = webview_->add_ProcessFailed(
        event_handler<ICoreWebView2ProcessFailedEventHandler>(shared_, on_process_failed).get(),
        &process_failed_);
  }
  return result;
}

WebView2View::~WebView2View() {
  // Events that are already on their way find nothing to call.
  shared_->events = {};
  webview_->remove_NavigationStarting(navigation_starting_);
  webview_->remove_NewWindowRequested(new_window_requested_);
  webview_->remove_WebMessageReceived(web_message_received_);
  webview_->remove_WebResourceRequested(web_resource_requested_);
  webview_->remove_ProcessFailed(process_failed_);
  controller_->Close();
}

void WebView2View::add_init_script(const std::string& script) {
  const std::wstring text = win::to_wide(main_frame_only(script));
  webview_->AddScriptToExecuteOnDocumentCreated(
      text.c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([](HRESULT,
                                                                                        LPCWSTR) {
      }).get());
}

void WebView2View::navigate(const std::string& url) {
  webview_->Navigate(win::to_wide(url).c_str());
}

void WebView2View::eval_script(const std::string& script) {
  webview_->ExecuteScript(
      win::to_wide(script).c_str(),
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {}).get());
}

void WebView2View::post_message(const std::string& json) {
  const std::wstring text = win::to_wide(json);
  // The page reads the answer as an object; text that is not JSON still
  // arrives, as a string.
  if (FAILED(webview_->PostWebMessageAsJson(text.c_str()))) {
    webview_->PostWebMessageAsString(text.c_str());
  }
}

void WebView2View::set_bounds(const RECT& bounds) { controller_->put_Bounds(bounds); }

void WebView2View::set_visible(bool visible) { controller_->put_IsVisible(visible ? TRUE : FALSE); }

void WebView2View::notify_parent_moved() { controller_->NotifyParentWindowPositionChanged(); }

void WebView2View::move_focus_in() {
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace vorlix::webview2
