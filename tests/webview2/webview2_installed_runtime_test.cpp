// The factory with no loader beside the program and a runtime registered for
// the user: the runtime's own client library, a stand-in here, is found
// through the registration and called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"
#include "shell/win32/webview2/webview2_factory.h"
#include "webview2/stand_in.h"

namespace vorlix {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::StandIn;
using testing::TopWindow;

// The per-user key whose EBWebView value names the installed runtime's folder for the factory.
constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The runtime's registration for this user, removed again on leaving.
class Registration {
 public:
  explicit Registration(const std::wstring& folder) {
    HKEY key = nullptr;
    // Writes to the 32-bit view of the registry. EXPECT rather than ASSERT is used, because a
    // constructor cannot return early.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientState, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    key_.reset(key);
    // The byte count includes the terminating null of the folder text.
    EXPECT_EQ(
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }
  // Removes only the value; the key created above stays.
  ~Registration() { RegDeleteValueW(key_.get(), L"EBWebView"); }

 private:
  win::UniqueKey key_;
};

void expect_called_as_the_loader_calls_it(const wchar_t* runtime_folder,
                                          const wchar_t* client_below_it) {
  const std::wstring folder = testing::program_folder() + L"\\runtime\\" + runtime_folder;
  Registration registration(folder);
  // Loading the same path first lets the test read the record of the very module that the factory
  // loads afterwards.
  StandIn client(folder + client_below_it);
  ASSERT_TRUE(client.ready());
  client.answer(E_ACCESSDENIED, false);
  TopWindow parent;

  const WebViewBuild built =
      webview2_factory("https://vorlix.localhost")(testing::spec_in(parent.hwnd));

  EXPECT_EQ(built.view, nullptr);
  // E_ACCESSDENIED is 0x80070005, so the text carries the code of the late failure.
  EXPECT_THAT(built.error, HasSubstr("0x80070005: "));
  const FakeRuntimeCall& call = *client.last_call();
  EXPECT_EQ(call.calls, 1);
  EXPECT_FALSE(call.through_loader);
  EXPECT_TRUE(call.running_instance_check);
  EXPECT_EQ(call.runtime_kind, 0);  // the installed runtime
  EXPECT_TRUE(call.answered);
  EXPECT_TRUE(call.apartment_threaded);
  EXPECT_EQ(win::to_utf8(call.browser_args), std::string(webview_browser_args));
  EXPECT_THAT(std::wstring(call.user_data_folder), EndsWith(L"\\Vorlix Remote\\WebView2"));
}

TEST(WebView2InstalledRuntime, ClientInTheArchitectureFolderOfTheRegisteredFolder) {
  expect_called_as_the_loader_calls_it(L"direct", L"\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(WebView2InstalledRuntime, ClientBelowEBWebViewOfTheRegisteredFolder) {
  expect_called_as_the_loader_calls_it(L"nested", L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

// The registration alone is not enough: with no client below the folder, the factory reports the
// runtime as missing.
TEST(WebView2InstalledRuntime, RegisteredFolderWithoutTheClientIsAMissingRuntime) {
  Registration registration(testing::program_folder() + L"\\runtime\\empty");
  TopWindow parent;
  const WebViewBuild built =
      webview2_factory("https://vorlix.localhost")(testing::spec_in(parent.hwnd));
  EXPECT_THAT(built.error, HasSubstr("the WebView2 runtime is missing"));
}

}  // namespace
}  // namespace vorlix
