// The COM objects that the program hands to the WebView2 runtime: identity,
// reference counts and the strings that the runtime frees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/environment_options.h"
#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {
namespace {

// Counts the live objects through a token that each one keeps.
struct Lifetime {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  long holders() const { return token.use_count() - 1; }
};

template <class Interface>
ComPtr<Interface> handler_holding(const Lifetime& life) {
  return make_handler<Interface>([token = life.token](auto, auto) {});
}

// Identity and counting as every COM object must have them; `object` holds
// the one reference its creator got. `life`, when given, sees the deletion.
template <class Interface>
void expect_sound_iunknown(ComPtr<Interface> object, const Lifetime* life) {
  Interface* raw = object.get();
  void* out = nullptr;
  ASSERT_EQ(raw->QueryInterface(__uuidof(Interface), &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(raw));
  ASSERT_EQ(raw->QueryInterface(__uuidof(IUnknown), &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(raw)));

  // Nothing else: not even the interfaces next to it.
  for (const IID& other :
       {__uuidof(IDispatch), __uuidof(IStream), __uuidof(ICoreWebView2),
        __uuidof(ICoreWebView2Controller2), __uuidof(ICoreWebView2ExecuteScriptCompletedHandler),
        __uuidof(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
        __uuidof(ICoreWebView2EnvironmentOptions)}) {
    if (other == __uuidof(Interface)) continue;
    out = raw;
    EXPECT_EQ(raw->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(raw->QueryInterface(__uuidof(Interface), nullptr), E_POINTER);

  // 1 from the creator, 2 from the successful queries.
  EXPECT_EQ(raw->AddRef(), 4u);
  EXPECT_EQ(raw->Release(), 3u);
  EXPECT_EQ(raw->Release(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  if (life) {
    EXPECT_EQ(life->holders(), 1);
  }
  object.reset();  // the last reference
  if (life) {
    EXPECT_EQ(life->holders(), 0);
  }
}

template <class Interface>
class HandlerObject : public ::testing::Test {};

using HandlerInterfaces = ::testing::Types<
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
    ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2NavigationStartingEventHandler,
    ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2WebResourceRequestedEventHandler,
    ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ExecuteScriptCompletedHandler,
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;
TYPED_TEST_SUITE(HandlerObject, HandlerInterfaces);

TYPED_TEST(HandlerObject, AnswersItsOwnInterfaceAndIUnknownOnlyAndCountsReferences) {
  Lifetime life;
  expect_sound_iunknown(handler_holding<TypeParam>(life), &life);
}

TEST(HandlerObject, InvokeHandsOverItsArgumentsAndNeverThrowsIntoTheCaller) {
  HRESULT seen = S_OK;
  ICoreWebView2Environment* seen_environment = nullptr;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Environment* environment) {
        seen = result;
        seen_environment = environment;
      });
  auto* fake = reinterpret_cast<ICoreWebView2Environment*>(&seen);
  EXPECT_EQ(handler->Invoke(E_ACCESSDENIED, fake), S_OK);
  EXPECT_EQ(seen, E_ACCESSDENIED);
  EXPECT_EQ(seen_environment, fake);

  auto throwing = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) { throw std::runtime_error("no"); });
  EXPECT_EQ(throwing->Invoke(S_OK, L"null"), E_UNEXPECTED);
}

// A string that the runtime will free with CoTaskMemFree.
std::wstring take(LPWSTR text) {
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return {};
  std::wstring copy(text);
  CoTaskMemFree(text);
  return copy;
}

TEST(EnvironmentOptionsObject, AnswersItsOwnInterfaceAndIUnknownOnlyAndCountsReferences) {
  // Its deletion at zero is the handlers' (the same base), seen above.
  expect_sound_iunknown(EnvironmentOptions::create(L"--x"), nullptr);
}

TEST(EnvironmentOptionsObject, GivesTheBrowserArgumentsAsAFreshCopyForTheRuntimeToFree) {
  const std::wstring args =
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      L"--disable-background-timer-throttling --disable-renderer-backgrounding "
      L"--disable-backgrounding-occluded-windows --autoplay-policy=no-user-gesture-required";
  auto options = EnvironmentOptions::create(args);

  LPWSTR first = nullptr;
  LPWSTR second = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&first), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&second), S_OK);
  EXPECT_NE(first, second);  // each caller frees its own
  EXPECT_EQ(take(first), args);
  EXPECT_EQ(take(second), args);

  ASSERT_EQ(options->put_AdditionalBrowserArguments(L"--y"), S_OK);
  LPWSTR changed = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&changed), S_OK);
  EXPECT_EQ(take(changed), L"--y");

  LPWSTR language = nullptr;
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(take(language), L"");  // the system's
  LPWSTR version = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&version), S_OK);
  EXPECT_FALSE(take(version).empty());
  BOOL sso = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, FALSE);

  EXPECT_EQ(options->get_AdditionalBrowserArguments(nullptr), E_POINTER);
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
}

}  // namespace
}  // namespace vorlix::webview2
