#include "shell/win32/webview2/webview2_factory.h"

#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <utility>

#include "platform/windows/wide_text.h"
#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/creation_error.h"
#include "shell/win32/webview2/environment_options.h"
#include "shell/win32/webview2/runtime_loader.h"
#include "shell/win32/webview2/webview2_view.h"

namespace vorlix {

namespace {

using webview2::ComPtr;
using webview2::make_handler;

constexpr unsigned kWaitSeconds = 30;

// What a completion handler hands back. Shared with the handler, which the
// runtime may still call after the wait gave up.
template <class T>
struct Pending {
  bool done = false;
  bool abandoned = false;
  HRESULT result = E_FAIL;
  ComPtr<T> value;
};

enum class Waited { done, timed_out, quitting };

// Runs the thread's messages (through which the runtime's answers arrive)
// until done or the deadline. A WM_QUIT is put back for the outer loop.
Waited pump_until(const bool& done, ULONGLONG deadline) {
  MSG msg;
  while (!done) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::timed_out;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return Waited::quitting;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return Waited::done;
}

// Per user, beside nothing of anyone else's; empty: the runtime's default.
std::wstring user_data_folder() {
  webview2::CoTaskText local;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, local.put()))) {
    return {};
  }
  std::wstring folder = std::wstring(local.view()) + L"\\Vorlix Remote";
  CreateDirectoryW(folder.c_str(), nullptr);
  folder += L"\\WebView2";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string wait_failure(Waited waited) {
  return waited == Waited::timed_out ? webview2::creation_timeout_text(kWaitSeconds)
                                     : "WebView2 could not be started: the program is quitting";
}

struct FactoryState {
  std::string own_origin;
  bool com_ready = false;
  std::wstring environment_args;
  ComPtr<ICoreWebView2Environment> environment;  // shared by every view with the same arguments
};

WebViewBuild failed(std::string text) { return WebViewBuild{nullptr, std::move(text)}; }

WebViewBuild build(FactoryState& state, const WebViewSpec& spec) {
  const ULONGLONG deadline = GetTickCount64() + kWaitSeconds * 1000ull;
  if (!state.com_ready) {
    // Kept for the life of the UI thread, as the views are.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return failed(webview2::creation_error_text(com));
    state.com_ready = true;
  }

  // The cached environment's browser process has ended: every view it gave
  // is closed, and so would be every view it gives.
  if (spec.new_engine) state.environment.reset();
  const std::wstring args = win::to_wide(spec.browser_args);
  if (!state.environment || state.environment_args != args) {
    auto pending = std::make_shared<Pending<ICoreWebView2Environment>>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [pending](HRESULT result, ICoreWebView2Environment* environment) {
          pending->result = result;
          pending->value = ComPtr<ICoreWebView2Environment>::retain(environment);
          pending->done = true;
        });
    const HRESULT started = webview2::start_environment(
        user_data_folder(), webview2::EnvironmentOptions::create(args).get(), handler.get());
    if (FAILED(started)) return failed(webview2::creation_error_text(started));
    if (const Waited waited = pump_until(pending->done, deadline); waited != Waited::done) {
      return failed(wait_failure(waited));
    }
    if (FAILED(pending->result) || !pending->value) {
      return failed(
          webview2::creation_error_text(FAILED(pending->result) ? pending->result : E_POINTER));
    }
    state.environment = pending->value;
    state.environment_args = args;
  }

  auto pending = std::make_shared<Pending<ICoreWebView2Controller>>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [pending](HRESULT result, ICoreWebView2Controller* controller) {
        if (pending->abandoned) {
          // Too late: nobody will show it.
          if (controller) controller->Close();
          return;
        }
        pending->result = result;
        pending->value = ComPtr<ICoreWebView2Controller>::retain(controller);
        pending->done = true;
      });
  const HRESULT started =
      state.environment->CreateCoreWebView2Controller(spec.parent, handler.get());
  if (FAILED(started)) return failed(webview2::creation_error_text(started));
  if (const Waited waited = pump_until(pending->done, deadline); waited != Waited::done) {
    pending->abandoned = true;
    return failed(wait_failure(waited));
  }
  if (FAILED(pending->result) || !pending->value) {
    return failed(
        webview2::creation_error_text(FAILED(pending->result) ? pending->result : E_POINTER));
  }
  auto attached = webview2::WebView2View::attach(state.environment, std::move(pending->value), spec,
                                                 state.own_origin);
  if (!attached.view) return failed(webview2::creation_error_text(attached.error));
  return WebViewBuild{std::move(attached.view), {}};
}

}  // namespace

WebViewFactory webview2_factory(std::string own_origin) {
  auto state = std::make_shared<FactoryState>();
  state->own_origin = std::move(own_origin);
  return [state](const WebViewSpec& spec) { return build(*state, spec); };
}

}  // namespace vorlix
