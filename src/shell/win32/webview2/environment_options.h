#pragma once

#include <string>

#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {

// The options handed to the runtime when the environment is created. The
// runtime reads them through the getters and frees what they return.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  static ComPtr<ICoreWebView2EnvironmentOptions> create(std::wstring browser_args);

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 private:
  explicit EnvironmentOptions(std::wstring browser_args);

  std::wstring browser_args_;
  std::wstring language_;  // empty: the system's
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace vorlix::webview2
