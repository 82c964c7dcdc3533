#include "platform/windows/os_error.h"

#include <array>
#include <cwctype>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace vorlix::win {

std::string os_error_text(DWORD code) {
  std::array<wchar_t, 2048> buffer{};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  if (length == 0) {
    const DWORD format_error = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(format_error) + ")";
  }
  std::wstring_view message(buffer.data(), length);
  // System messages end in CR LF, some in a full stop and a blank too.
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  return to_utf8(message).value_or(std::string()) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vorlix::win
