/*
 * Converts Windows UTF-16 text to UTF-8 and uses it for the process's arguments and working
 * directory. Invalid UTF-16 is repaired before conversion, and a failed conversion or query gives
 * an empty result.
 */
#include "shell/win32/command_line.h"

#include <memory>

#include "platform/windows/win32.h"

#include <shellapi.h>

namespace vorlix {

std::string lossy_utf8(std::wstring_view text) {
  std::wstring clean(text);
  // WideCharToMultiByte would do the same for lone surrogates, but only
  // documents it loosely; make it explicit.
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const wchar_t c = clean[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
        clean[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      clean[i] = 0xFFFD;
    }
  }
  if (clean.empty()) return {};
  // The first call, with no buffer, only measures the UTF-8 length; the second call fills a string
  // of exactly that size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, clean.data(), static_cast<int>(clean.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::vector<std::string> command_line_args() {
  int count = 0;
  struct LocalFreer {
    void operator()(LPWSTR* p) const { LocalFree(p); }
  };
  // CommandLineToArgvW returns one allocated block; the unique_ptr releases it with LocalFree on
  // every return path.
  std::unique_ptr<LPWSTR, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(lossy_utf8(argv.get()[i]));
  return args;
}

std::string current_directory() {
  // With no buffer, the call returns the length including the terminator. The second call returns
  // the length without it, so a result of size or more means the directory grew between the two
  // calls.
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring dir(size, L'\0');
  const DWORD written = GetCurrentDirectoryW(size, dir.data());
  if (written == 0 || written >= size) return {};
  dir.resize(written);
  return lossy_utf8(dir);
}

}  // namespace vorlix
