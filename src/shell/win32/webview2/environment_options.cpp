/*
 * Implements the options object handed to the runtime as plain wide-string and BOOL fields behind
 * COM getters and setters. Each setter keeps its own copy of the caller's string, and each getter
 * hands out a new copy through co_task_copy. Only the browser arguments come from the constructor.
 * The target version starts at kTargetBrowserVersion, the language starts empty, and single
 * sign-on starts off.
 */
#include "shell/win32/webview2/environment_options.h"

namespace vorlix::webview2 {

namespace {
// The oldest runtime that has everything used here (the controller's
// background colour is the newest of it). Every supported runtime is newer.
constexpr std::wstring_view kTargetBrowserVersion = L"86.0.616.0";

// A null LPCWSTR is stored as an empty string rather than dereferenced, so a put of null clears
// the field.
std::wstring copy_of(LPCWSTR value) { return value ? std::wstring(value) : std::wstring(); }
}  // namespace

EnvironmentOptions::EnvironmentOptions(std::wstring browser_args)
    : browser_args_(std::move(browser_args)), target_version_(kTargetBrowserVersion) {}

// The constructor is private, so this is the only way to make one; the object comes back already
// held by a ComPtr.
ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::create(std::wstring browser_args) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(browser_args)));
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  // The getters keep no link to the returned buffer: a later put changes the field, not what an
  // earlier get handed out.
  return co_task_copy(browser_args_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  browser_args_ = copy_of(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return co_task_copy(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = copy_of(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return co_task_copy(target_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  target_version_ = copy_of(value);
  return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (allow == nullptr) return E_POINTER;
  *allow = single_sign_on_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  // The BOOL is kept as given, so any nonzero value reads back unchanged rather than as TRUE.
  single_sign_on_ = allow;
  return S_OK;
}

}  // namespace vorlix::webview2
