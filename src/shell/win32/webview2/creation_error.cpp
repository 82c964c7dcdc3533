/*
 * Turns a failed or timed-out WebView2 creation into one line of text for the user.
 * creation_error_text chooses between two forms: the two Win32 codes that is_runtime_missing
 * accepts get an install hint, and every other HRESULT gets its hex form followed by the system's
 * own message for it.
 */
#include "shell/win32/webview2/creation_error.h"

#include <array>
#include <cstdio>
#include <cwctype>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace vorlix::webview2 {

namespace {

std::string hex(HRESULT result) {
  std::array<char, 16> text{};
  // %08lX pads to eight upper-case hex digits, so E_FAIL prints as 0x80004005; those ten
  // characters and the terminator fit in 16.
  std::snprintf(text.data(), text.size(), "0x%08lX", static_cast<unsigned long>(result));
  return text.data();
}

std::string system_message(HRESULT result) {
  std::array<wchar_t, 1024> buffer{};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr);
  // FormatMessageW returns 0 when it knows no text for the code, which leaves an empty view and so
  // the fallback; text it does return may end in a line break, which the loop trims.
  std::wstring_view message(buffer.data(), length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  if (message.empty()) return "unknown error";
  // A message that cannot be converted to UTF-8 falls back to the same text as an empty one.
  return win::to_utf8(message).value_or("unknown error");
}

}  // namespace

bool is_runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

std::string creation_error_text(HRESULT result) {
  if (is_runtime_missing(result)) {
    return "the WebView2 runtime is missing on this PC; install the Microsoft Edge WebView2 "
           "Runtime (" +
           hex(result) + ")";
  }
  return "WebView2 could not be started: " + hex(result) + ": " + system_message(result);
}

std::string creation_timeout_text(unsigned seconds) {
  return "WebView2 could not be started: no answer from the runtime within " +
         std::to_string(seconds) + " s";
}

}  // namespace vorlix::webview2
