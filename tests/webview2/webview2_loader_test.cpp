// The factory with a WebView2Loader.dll beside the program: a stand-in that
// records its call and answers through the message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/host_bridge.h"
#include "platform/windows/wide_text.h"
#include "shell/win32/webview2/webview2_factory.h"
#include "webview2/fake_loader.h"

namespace vorlix {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

std::wstring beside_program(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

struct Loader {
  Loader() {
    // Not imported: nothing has loaded it before the factory's first call.
    EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
    module = LoadLibraryW(beside_program(L"WebView2Loader.dll").c_str());
    last_call = reinterpret_cast<FakeLoaderLastCallFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeLoaderLastCall")));
    answer = reinterpret_cast<FakeLoaderAnswerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeLoaderAnswer")));
  }
  ~Loader() { FreeLibrary(module); }
  HMODULE module = nullptr;
  FakeLoaderLastCallFn last_call = nullptr;
  FakeLoaderAnswerFn answer = nullptr;
};

struct TopWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 460, 760, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ~TopWindow() { DestroyWindow(hwnd); }
};

WebViewSpec spec_in(HWND parent) {
  WebViewSpec spec;
  spec.parent = parent;
  spec.browser_args = std::string(webview_browser_args);
  return spec;
}

TEST(WebView2Loader, GetsTheArgumentsAndOurDataFolderAndItsLateErrorBecomesTheText) {
  Loader loader;
  ASSERT_TRUE(loader.last_call && loader.answer);
  loader.answer(E_ACCESSDENIED, false);
  TopWindow parent;

  const WebViewBuild built = webview2_factory("https://vorlix.localhost")(spec_in(parent.hwnd));

  EXPECT_EQ(built.view, nullptr);
  EXPECT_THAT(built.error, HasSubstr("0x80070005: "));
  EXPECT_THAT(built.error, Not(HasSubstr("missing")));
  const FakeLoaderCall& call = *loader.last_call();
  EXPECT_EQ(call.calls, 1);
  EXPECT_TRUE(call.answered);               // the wait ran the message loop
  EXPECT_FALSE(call.browser_folder_given);  // the installed runtime
  EXPECT_TRUE(call.apartment_threaded);
  EXPECT_EQ(win::to_utf8(call.browser_args), std::string(webview_browser_args));
  EXPECT_EQ(std::wstring(call.browser_args).size(), 217u);
  EXPECT_THAT(std::wstring(call.user_data_folder), EndsWith(L"\\Vorlix Remote\\WebView2"));
}

TEST(WebView2Loader, ThatFindsNoRuntimeLeavesTheInstalledOneToTryAndThenSaysItIsMissing) {
  Loader loader;
  ASSERT_TRUE(loader.last_call && loader.answer);
  loader.answer(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true);
  TopWindow parent;

  const WebViewBuild built = webview2_factory("https://vorlix.localhost")(spec_in(parent.hwnd));

  EXPECT_EQ(built.view, nullptr);
  EXPECT_THAT(built.error, HasSubstr("the WebView2 runtime is missing"));
  EXPECT_EQ(loader.last_call()->calls, 1);
}

}  // namespace
}  // namespace vorlix
