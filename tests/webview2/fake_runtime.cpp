// A stand-in for WebView2Loader.dll and for the installed runtime's client
// library (the same code serves as either): it records how it was called and
// answers through the caller's message loop, as they do, with an error that
// the test chooses.
#include <objbase.h>

#include <cwchar>
#include <iterator>
#include <map>

#include "shell/win32/webview2/webview2_abi.h"
#include "webview2/fake_runtime.h"
#include "windows/webview2_runtime_stubs.h"

namespace {

using vorlix::webview2::ComPtr;

// Lives as long as the module and is never reset, so counts add up over every call and every view
// in one test process.
FakeRuntimeCall last_call;
HRESULT answer = E_ACCESSDENIED;
// When true, the entry returns answer itself and schedules nothing.
bool answer_at_once = false;
// The pending environment request, holding one added reference until answer_now takes it.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* waiting = nullptr;
// Kept apart from the environment request, so that both kinds of request can be pending at the
// same time.
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* waiting_controller = nullptr;
// The views' subscriptions to process failures, by token.
std::map<std::int64_t, ComPtr<ICoreWebView2ProcessFailedEventHandler>> process_failed;
// Pre-incremented, so the first process-failure subscription gets token 2 and never collides with
// the fixed token 1 handed out for other events.
std::int64_t last_token = 1;

// The event arguments that FakeRuntimeEndBrowser sends: they always report that the browser
// process exited.
struct BrowserExited : vorlix::testing::StubProcessFailedEventArgs {
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    return S_OK;
  }
};

// Takes every subscription and forgets it.
struct QuietWebView : vorlix::testing::StubWebView {
  // Every other subscription gets token 1 and keeps no handler, so those events never fire.
  static HRESULT taken(EventRegistrationToken* token) {
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken* token) override {
    return taken(token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken* token) override {
    return taken(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler*,
                                                   EventRegistrationToken* token) override {
    return taken(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken* token) override {
    return taken(token);
  }
  // The handler is retained under a new token so that FakeRuntimeEndBrowser can call it later.
  // remove_ProcessFailed erases only that token's entry, and unknown tokens are ignored.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    token->value = ++last_token;
    process_failed.emplace(token->value,
                           ComPtr<ICoreWebView2ProcessFailedEventHandler>::retain(handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    process_failed.erase(token.value);
    return S_OK;
  }
  // Accepts every filter and records nothing.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
};

struct QuietController : vorlix::testing::StubController {
  // Each call hands out a new view.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = new QuietWebView;
    return S_OK;
  }
  // Counts closes, so a test can see that dropping a view closes its controller.
  HRESULT STDMETHODCALLTYPE Close() override {
    ++last_call.controllers_closed;
    return S_OK;
  }
};

// Answers the pending controller request from the message loop with a new controller. The pointer
// is cleared before Invoke, so a second firing finds nothing to answer.
void CALLBACK answer_controller(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (auto* handler = waiting_controller) {
    waiting_controller = nullptr;
    auto controller = ComPtr<ICoreWebView2Controller>::adopt(new QuietController);
    handler->Invoke(S_OK, controller.get());
    handler->Release();
  }
}

// The environment given on success. Like the environment itself, each controller request is
// recorded and answered later through a timer.
struct AnsweringEnvironment : vorlix::testing::StubEnvironment {
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Counts the request and keeps its parent, so tests can match each view to its window.
    ++last_call.controllers;
    last_call.controller_parent = parent;
    handler->AddRef();
    waiting_controller = handler;
    SetTimer(nullptr, 0, 50, answer_controller);
    return S_OK;
  }
};

// Answers the pending environment request with the error then set; only a successful result comes
// with an environment, and a failure gets null.
void CALLBACK answer_now(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (auto* handler = waiting) {
    waiting = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    if (SUCCEEDED(answer))
      environment = ComPtr<ICoreWebView2Environment>::adopt(new AnsweringEnvironment);
    // answer is read when the timer fires, so a FakeRuntimeAnswer call made after the request but
    // before the loop runs still decides the outcome.
    handler->Invoke(answer, environment.get());
    handler->Release();
    last_call.answered = true;
  }
}

// Copies at most 1023 characters, always ends with a terminator, and treats null as empty.
void copy(wchar_t (&to)[1024], const wchar_t* from) {
  std::wcsncpy(to, from ? from : L"", 1023);
  to[1023] = L'\0';
}

// Shared by both entries: counts the call, keeps the data folder and browser arguments, notes the
// apartment, then either fails at once or schedules the answer.
HRESULT record(PCWSTR user_data_folder, IUnknown* options_object,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++last_call.calls;
  copy(last_call.user_data_folder, user_data_folder);
  ICoreWebView2EnvironmentOptions* options = nullptr;
  // The internal entry passes the options as IUnknown, so they are queried for the options
  // interface; the reference the query adds is released after reading.
  if (options_object &&
      SUCCEEDED(options_object->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions),
                                               reinterpret_cast<void**>(&options)))) {
    LPWSTR args = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&args))) {
      copy(last_call.browser_args, args);
      CoTaskMemFree(args);
    }
    options->Release();
  }
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  last_call.apartment_threaded = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
                                 (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
  // An immediate failure leaves nothing pending and no timer, so answered keeps whatever an
  // earlier call left in it.
  if (answer_at_once) return answer;
  handler->AddRef();
  waiting = handler;
  SetTimer(nullptr, 0, 50, answer_now);
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Marks the loader path and whether a fixed runtime folder was given, before the shared
  // recording.
  last_call.through_loader = true;
  last_call.browser_folder_given = browser_folder != nullptr;
  return record(user_data_folder, options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Reset here because one module can serve both entries in turn and the flag would otherwise stay
  // from a loader call.
  last_call.through_loader = false;
  last_call.running_instance_check = check_running_instance;
  last_call.runtime_kind = runtime_kind;
  return record(user_data_folder, options, handler);
}

extern "C" __declspec(dllexport) const FakeRuntimeCall* FakeRuntimeLastCall() { return &last_call; }

// Takes effect for the next call, and also for a pending answer whose timer has not fired yet.
extern "C" __declspec(dllexport) void FakeRuntimeAnswer(HRESULT result, bool at_once) {
  answer = result;
  answer_at_once = at_once;
}

// The browser process ends: every view subscribed hears it, as from the
// runtime.
extern "C" __declspec(dllexport) void FakeRuntimeEndBrowser() {
  auto handlers = process_failed;  // a handler may unsubscribe
  // A single arguments object is shared by every handler, and null is passed as the sender.
  auto args = ComPtr<ICoreWebView2ProcessFailedEventArgs>::adopt(new BrowserExited);
  for (auto& [token, handler] : handlers) handler->Invoke(nullptr, args.get());
}
