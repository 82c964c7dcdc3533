/*
 * Copies a wide string into COM task memory for an out parameter.
 */
#include "shell/win32/webview2/com.h"

#include <cstring>

namespace vorlix::webview2 {

HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
  (*out)[text.size()] = L'\0';
  return S_OK;
}

}  // namespace vorlix::webview2
