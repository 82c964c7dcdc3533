// The factory with a WebView2Loader.dll beside the program: a stand-in that
// records its call and answers through the message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"
#include "shell/win32/webview2/webview2_factory.h"
#include "webview2/stand_in.h"

namespace vorlix {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StandIn;
using testing::TopWindow;

std::wstring loader_path() { return testing::program_folder() + L"\\WebView2Loader.dll"; }

TEST(WebView2Loader, GetsTheArgumentsAndOurDataFolderAndItsLateErrorBecomesTheText) {
  // Not imported: nothing has loaded it before the factory's first call.
  EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
  StandIn loader(loader_path());
  ASSERT_TRUE(loader.ready());
  loader.answer(E_ACCESSDENIED, false);
  TopWindow parent;

  const WebViewBuild built =
      webview2_factory("https://vorlix.localhost")(testing::spec_in(parent.hwnd));

  EXPECT_EQ(built.view, nullptr);
  EXPECT_THAT(built.error, HasSubstr("0x80070005: "));
  EXPECT_THAT(built.error, Not(HasSubstr("missing")));
  const FakeRuntimeCall& call = *loader.last_call();
  EXPECT_EQ(call.calls, 1);
  EXPECT_TRUE(call.through_loader);
  EXPECT_TRUE(call.answered);               // the wait ran the message loop
  EXPECT_FALSE(call.browser_folder_given);  // the installed runtime
  EXPECT_TRUE(call.apartment_threaded);
  EXPECT_EQ(win::to_utf8(call.browser_args), std::string(webview_browser_args));
  EXPECT_EQ(std::wstring(call.browser_args).size(), 217u);
  EXPECT_THAT(std::wstring(call.user_data_folder), EndsWith(L"\\Vorlix Remote\\WebView2"));
}

TEST(WebView2Loader, ThatFindsNoRuntimeLeavesTheInstalledOneToTryAndThenSaysItIsMissing) {
  StandIn loader(loader_path());
  ASSERT_TRUE(loader.ready());
  loader.answer(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true);
  TopWindow parent;

  const WebViewBuild built =
      webview2_factory("https://vorlix.localhost")(testing::spec_in(parent.hwnd));

  EXPECT_EQ(built.view, nullptr);
  EXPECT_THAT(built.error, HasSubstr("the WebView2 runtime is missing"));
  EXPECT_EQ(loader.last_call()->calls, 1);
}

TEST(WebView2Loader, WhoseRuntimeAnswersGivesViewsAndOneEnvironmentServesEveryWindow) {
  StandIn loader(loader_path());
  ASSERT_TRUE(loader.ready());
  loader.answer(S_OK, false);
  TopWindow main;
  TopWindow host;
  const WebViewFactory factory = webview2_factory("https://vorlix.localhost");

  WebViewBuild first = factory(testing::spec_in(main.hwnd));
  EXPECT_TRUE(first.view) << first.error;
  EXPECT_EQ(loader.last_call()->controller_parent, main.hwnd);
  WebViewBuild second = factory(testing::spec_in(host.hwnd));
  EXPECT_TRUE(second.view) << second.error;
  EXPECT_EQ(loader.last_call()->controller_parent, host.hwnd);

  EXPECT_EQ(loader.last_call()->calls, 1);  // the same arguments: the same environment
  EXPECT_EQ(loader.last_call()->controllers, 2);
  first.view.reset();
  EXPECT_EQ(loader.last_call()->controllers_closed, 1);
}

TEST(WebView2Loader, GivesAFreshEnvironmentForANewEngineWhichTheViewsAfterItShare) {
  StandIn loader(loader_path());
  ASSERT_TRUE(loader.ready());
  loader.answer(S_OK, false);
  TopWindow main;
  TopWindow host;
  const WebViewFactory factory = webview2_factory("https://vorlix.localhost");
  ASSERT_TRUE(factory(testing::spec_in(main.hwnd)).view);
  ASSERT_EQ(loader.last_call()->calls, 1);

  // The browser process is gone: the cached environment is of no use.
  WebViewSpec fresh = testing::spec_in(host.hwnd);
  fresh.new_engine = true;
  EXPECT_TRUE(factory(fresh).view);
  EXPECT_EQ(loader.last_call()->calls, 2);
  EXPECT_TRUE(factory(testing::spec_in(main.hwnd)).view);
  EXPECT_EQ(loader.last_call()->calls, 2);

  // Should the new one fail to start, the next view tries again.
  loader.answer(E_ACCESSDENIED, true);
  EXPECT_FALSE(factory(fresh).view);
  loader.answer(S_OK, false);
  EXPECT_TRUE(factory(testing::spec_in(main.hwnd)).view);
  EXPECT_EQ(loader.last_call()->calls, 4);
  EXPECT_EQ(loader.last_call()->controllers, 4);
}

}  // namespace
}  // namespace vorlix
