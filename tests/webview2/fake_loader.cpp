// A stand-in for WebView2Loader.dll beside the program: it records how it was
// called and answers through the caller's message loop, as the real loader
// does, with an error chosen by the test.
#include <objbase.h>

#include <cwchar>

#include "shell/win32/webview2/webview2_abi.h"
#include "webview2/fake_loader.h"

namespace {

// The record read through FakeLoaderLastCall. It lives as long as the module, so calls counts
// every call made since the module was loaded.
FakeLoaderCall last_call;
// The result used until FakeLoaderAnswer sets another.
HRESULT answer = E_ACCESSDENIED;
bool answer_at_once = false;
// Holds one added reference to the handler between the call and the timer; it is null when nothing
// is pending.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* waiting = nullptr;

// Runs from the caller's message loop. It kills its timer first so that it fires once, then passes
// the result with no environment and drops the held reference.
void CALLBACK answer_now(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (auto* handler = waiting) {
    waiting = nullptr;
    handler->Invoke(answer, nullptr);
    handler->Release();
    last_call.answered = true;
  }
}

// Copies at most 1023 characters, always ends with a terminator, and treats null as empty.
void copy(wchar_t (&to)[1024], const wchar_t* from) {
  std::wcsncpy(to, from ? from : L"", 1023);
  to[1023] = L'\0';
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++last_call.calls;
  last_call.browser_folder_given = browser_folder != nullptr;
  copy(last_call.user_data_folder, user_data_folder);
  LPWSTR args = nullptr;
  if (options && SUCCEEDED(options->get_AdditionalBrowserArguments(&args))) {
    copy(last_call.browser_args, args);
    CoTaskMemFree(args);
  }
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // Records whether the caller is in a single-threaded apartment.
  last_call.apartment_threaded = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
                                 (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
  if (answer_at_once) return answer;
  handler->AddRef();
  waiting = handler;
  // A thread timer with no window fires only while the calling thread dispatches messages, so
  // answered shows that the caller ran its loop.
  SetTimer(nullptr, 0, 50, answer_now);
  return S_OK;
}

extern "C" __declspec(dllexport) const FakeLoaderCall* FakeLoaderLastCall() { return &last_call; }

extern "C" __declspec(dllexport) void FakeLoaderAnswer(HRESULT result, bool at_once) {
  answer = result;
  answer_at_once = at_once;
}
