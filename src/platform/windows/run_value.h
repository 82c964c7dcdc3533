#pragma once

#include <optional>
#include <string>

namespace vorlix::win {

// The start-at-log-in value: "Vorlix Remote" under HKEY_CURRENT_USER's Run key.
inline constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Vorlix Remote";

// Whether the value exists as a text value (REG_SZ, REG_EXPAND_SZ or
// REG_MULTI_SZ), whatever it holds. Every failure reads as false.
bool run_value_is_text();

// on: writes "\"<this executable>\" --autostart" as REG_SZ, replacing any
// value. off: deletes the value; a failed delete is no failure. On failure
// the error text "message (os error N)".
std::optional<std::string> write_run_value(bool on);

// The full path of the running executable; nullopt with the error in
// GetLastError().
std::optional<std::wstring> executable_path();

}  // namespace vorlix::win
