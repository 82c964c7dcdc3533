// The WebView2 factory where no runtime is installed (as under wine), and the
// pieces of finding one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "shell/win32/webview2/creation_error.h"
#include "shell/win32/webview2/runtime_loader.h"
#include "shell/win32/webview2/webview2_factory.h"

namespace vorlix {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Counts every window EnumChildWindows visits under parent, nested children included; the
// capture-free lambda converts to the callback type and reaches the counter through the LPARAM.
int child_windows(HWND parent) {
  int count = 0;
  EnumChildWindows(
      parent,
      [](HWND, LPARAM counter) {
        ++*reinterpret_cast<int*>(counter);
        // TRUE keeps the enumeration going to the last child.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Owns a plain top-level STATIC window for one test and destroys it when the object goes out of
// scope.
struct TopWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 460, 760, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ~TopWindow() { DestroyWindow(hwnd); }
};

TEST(WebView2Factory, WithoutARuntimeSaysPlainlyThatItIsMissingAndLeavesNothingBehind) {
  TopWindow parent;
  ASSERT_NE(parent.hwnd, nullptr);
  WebViewSpec spec;
  spec.parent = parent.hwnd;
  spec.background = Rgba{24, 24, 24, 255};
  spec.browser_args = "--disable-renderer-backgrounding";
  // The factory is built once and called twice below, so whatever it holds between calls is
  // exercised by the second failure.
  const WebViewFactory factory = webview2_factory("https://vorlix.localhost");

  const ULONGLONG start = GetTickCount64();
  // A second build after a failed one must fail in the same way and with the same text.
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failure keeps nothing half made
    const WebViewBuild built = factory(spec);
    EXPECT_EQ(built.view, nullptr);
    EXPECT_THAT(built.error, HasSubstr("the WebView2 runtime is missing")) << built.error;
    // 0x80070002 is HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), one of the two codes the next test
    // counts as a missing runtime.
    EXPECT_THAT(built.error, HasSubstr("0x80070002"));
  }
  // Both attempts together must finish within 10 seconds.
  EXPECT_LT(GetTickCount64() - start, 10'000u);  // no wait for an answer that cannot come
  EXPECT_EQ(child_windows(parent.hwnd), 0);
  // The runtime would not have found the loader beside us: it was never loaded.
  EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);

  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
  // The calling thread must be in a single-threaded apartment of either kind once the factory has
  // run.
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;

  PWSTR local = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
  // The user data folder under local app data must exist as a directory even though no view was
  // made.
  const std::wstring data = std::wstring(local) + L"\\Vorlix Remote\\WebView2";
  CoTaskMemFree(local);
  const DWORD attributes = GetFileAttributesW(data.c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Two Win32 codes count as a missing runtime; any other code must give text with the code in
// upper-case hex followed by ": " and a message.
TEST(WebView2CreationError, NamesAMissingRuntimeElseTheHresultAndItsMessage) {
  for (const HRESULT missing :
       {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)}) {
    EXPECT_TRUE(webview2::is_runtime_missing(missing));
    EXPECT_THAT(webview2::creation_error_text(missing), HasSubstr("WebView2 runtime is missing"));
  }
  struct Case {
    HRESULT result;
    const char* hex;
  };
  for (const Case& c : {Case{E_ACCESSDENIED, "0x80070005"}, Case{E_FAIL, "0x80004005"},
                        Case{RPC_E_CHANGED_MODE, "0x80010106"},
                        Case{HRESULT_FROM_WIN32(ERROR_INVALID_STATE), "0x8007139F"},
                        Case{static_cast<HRESULT>(0x8BADF00D), "0x8BADF00D"}}) {
    EXPECT_FALSE(webview2::is_runtime_missing(c.result));
    const std::string text = webview2::creation_error_text(c.result);
    EXPECT_THAT(text, HasSubstr(std::string(c.hex) + ": ")) << text;
    EXPECT_THAT(text, Not(HasSubstr("missing"))) << text;
    // The hex code is 10 characters and ": " adds 2, so a size above find(hex) + 12 means at least
    // one character of message follows.
    EXPECT_GT(text.size(), text.find(c.hex) + 12) << "a message follows the code: " << text;
  }
  EXPECT_THAT(webview2::creation_timeout_text(30), HasSubstr("30 s"));
}

TEST(WebView2RuntimeClient, IsLookedForInTheArchitectureFolderThenUnderEBWebView) {
  const std::vector<std::wstring> expected = {
      L"C:\\rt\\120.0\\x64\\EmbeddedBrowserWebView.dll",
      L"C:\\rt\\120.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"};
  // Candidates come in this order: the architecture folder first, then the one under EBWebView.
  EXPECT_EQ(webview2::runtime_client_paths(L"C:\\rt\\120.0"), expected);
  // A trailing backslash on the install folder gives the same two paths, with no doubled
  // separator.
  EXPECT_EQ(webview2::runtime_client_paths(L"C:\\rt\\120.0\\"), expected);
}

}  // namespace
}  // namespace vorlix
