#include "platform/windows/os_windows.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/windows/handles.h"
#include "platform/windows/run_value.h"
#include "platform/windows/wide_text.h"

// After <windows.h>, which they need.
#include <bcrypt.h>
#include <ntsecapi.h>

namespace vorlix {

namespace {

std::optional<std::wstring> env_wide(const wchar_t* name) {
  std::wstring value;
  DWORD size = 256;
  for (;;) {
    value.resize(size);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0) {
      // 0 is both "empty" and "unset"; only the error tells them apart.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // Too small: length is the size needed, terminating NUL included. The
    // value may change meanwhile, so loop rather than trust one answer.
    if (length >= size) {
      size = length;
      continue;
    }
    value.resize(length);
    return value;
  }
}

using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W exists from Windows 11 and recent Windows 10 builds on.
GetTempPath2Function temp_path2_function() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<GetTempPath2Function>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W")));
}

}  // namespace

std::optional<std::string> WindowsOs::env(const char* name) {
  const std::optional<std::wstring> value = env_wide(win::to_wide(name).c_str());
  if (!value) return std::nullopt;
  return win::to_utf8(*value);
}

std::optional<std::filesystem::path> WindowsOs::app_data_dir() {
  const std::optional<std::wstring> value = env_wide(L"APPDATA");
  if (!value || !win::to_utf8(*value)) return std::nullopt;
  return std::filesystem::path(*value);
}

std::filesystem::path WindowsOs::temp_dir() {
  static const GetTempPath2Function temp_path2 = temp_path2_function();
  std::wstring path(MAX_PATH + 1, L'\0');
  const DWORD length = temp_path2 != nullptr
                           ? temp_path2(static_cast<DWORD>(path.size()), path.data())
                           : GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  if (length == 0 || length > path.size()) return {};
  path.resize(length);
  return std::filesystem::path(path);
}

std::optional<std::string> WindowsOs::computer_name() { return env("COMPUTERNAME"); }

void WindowsOs::create_dirs(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
}

std::optional<std::string> WindowsOs::read_file(const std::filesystem::path& file) {
  const win::UniqueFile handle(CreateFileW(file.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return std::nullopt;
  std::string content;
  char chunk[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle.get(), chunk, sizeof chunk, &read, nullptr)) return std::nullopt;
    if (read == 0) return content;
    content.append(chunk, read);
  }
}

bool WindowsOs::write_file(const std::filesystem::path& file, std::string_view bytes) {
  const win::UniqueFile handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return false;
  while (!bytes.empty()) {
    const DWORD piece =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!WriteFile(handle.get(), bytes.data(), piece, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  // On disk before the rename, so a crash never leaves an empty settings file.
  return FlushFileBuffers(handle.get()) != 0;
}

bool WindowsOs::replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool WindowsOs::random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ULONG piece =
        static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data(), piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Error statuses are 0xC0000000 and above; warnings still filled the piece.
    if (static_cast<ULONG>(status) >= 0xC0000000UL && !RtlGenRandom(out.data(), piece)) {
      return false;
    }
    out = out.subspan(piece);
  }
  return true;
}

bool WindowsOs::autostart_enabled() { return win::run_value_is_text(); }

std::optional<std::string> WindowsOs::set_autostart(bool on) { return win::write_run_value(on); }

void WindowsOs::keep_awake(bool display) {
  // Never ES_CONTINUOUS: each call resets the idle timers once, so nothing
  // needs undoing when the calls stop.
  SetThreadExecutionState(display ? ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED : ES_SYSTEM_REQUIRED);
}

}  // namespace vorlix
