// WindowsOs against the real system under wine: environment, folders, files,
// the random source and the Run value.
#include "platform/windows/os_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "core/random_string.h"
#include "core/settings.h"
#include "platform/windows/handles.h"
#include "platform/windows/os_error.h"
#include "platform/windows/run_value.h"
#include "platform/windows/wide_text.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  // Saves the earlier value first; 32767 wide characters is the largest environment value. A zero
  // length means either an empty variable or none at all, so the last error is reset beforehand
  // and only ERROR_ENVVAR_NOT_FOUND leaves old_ empty, which makes the destructor remove it
  // instead of restoring "".
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    std::wstring old(32767, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = old.substr(0, length);
    SetEnvironmentVariableW(name, value);
  }
  // With old_ empty the destructor passes nullptr, which removes the variable again.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A fresh folder under the temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // The "ä" makes the paths non-ASCII, and the process id keeps concurrent test processes apart;
    // remove_all clears any folder left by an earlier run with the same id.
    path_ = fs::temp_directory_path() /
            (L"vorlix-test-\u00e4-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(WindowsOsEnv, TellsUnsetEmptyAndInvalidApart) {
  WindowsOs os;
  {
    ScopedEnv unset(L"VORLIX_TEST_VAR", nullptr);
    EXPECT_EQ(os.env("VORLIX_TEST_VAR"), std::nullopt);
  }
  {
    ScopedEnv empty(L"VORLIX_TEST_VAR", L"");
    EXPECT_EQ(os.env("VORLIX_TEST_VAR"), std::optional<std::string>(""));
  }
  {
    ScopedEnv text(L"VORLIX_TEST_VAR", L"B\u00fcro-PC");
    EXPECT_EQ(os.env("VORLIX_TEST_VAR"), std::optional<std::string>("B\xc3\xbcro-PC"));
  }
  {
    // 0xD800 without its low half is not valid UTF-16, so the value has no UTF-8 form and env
    // reports it as unset.
    const wchar_t lone_surrogate[] = {L'P', 0xD800, L'C', 0};
    ScopedEnv invalid(L"VORLIX_TEST_VAR", lone_surrogate);
    EXPECT_EQ(os.env("VORLIX_TEST_VAR"), std::nullopt);
  }
  {
    // Longer than the first buffer guess.
    const std::wstring long_value(5000, L'x');
    ScopedEnv text(L"VORLIX_TEST_VAR", long_value.c_str());
    EXPECT_EQ(os.env("VORLIX_TEST_VAR"), std::optional<std::string>(std::string(5000, 'x')));
  }
}

TEST(WindowsOsSettingsPath, LiesUnderAppDataElseUnderTheTemporaryFolder) {
  WindowsOs os;
  TempFolder app_data;
  {
    // With APPDATA set, the settings file lies in a "Vorlix Remote" folder under it, and
    // settings_path has already created that folder.
    ScopedEnv set(L"APPDATA", app_data.path().c_str());
    const fs::path expected = app_data.path() / L"Vorlix Remote" / L"settings.json";
    EXPECT_EQ(settings_path(os), expected);
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
  }
  const fs::path in_temp = os.temp_dir() / L"Vorlix Remote" / L"settings.json";
  ASSERT_FALSE(os.temp_dir().empty());
  EXPECT_TRUE(fs::is_directory(os.temp_dir()));
  {
    ScopedEnv unset(L"APPDATA", nullptr);
    // Without APPDATA the same relative path is used under the temporary folder.
    EXPECT_EQ(settings_path(os), in_temp);
  }
  {
    // A lone low surrogate makes APPDATA unusable, which must fall back to the temporary folder
    // just like an unset variable.
    const wchar_t lone_surrogate[] = {L'C', L':', L'\\', 0xDC00, 0};
    ScopedEnv invalid(L"APPDATA", lone_surrogate);
    EXPECT_EQ(settings_path(os), in_temp);
  }
}

TEST(WindowsOsFiles, SaveAndLoadRoundTripThroughTheTemporaryFile) {
  WindowsOs os;
  TempFolder app_data;
  ScopedEnv set(L"APPDATA", app_data.path().c_str());
  // The non-ASCII text checks that UTF-8 survives a save and load.
  const Settings first{"qd-remote-abc", "key1", "B\xc3\xbcro", "high", false};
  save_settings(first, os);
  EXPECT_EQ(load_settings(os), first);
  // The second save renames over the existing file.
  const Settings second{"qd-remote-abc", "key2", "PC", "low", std::nullopt};
  save_settings(second, os);
  EXPECT_EQ(load_settings(os), second);
  const fs::path folder = app_data.path() / L"Vorlix Remote";
  // The file holds exactly the serialized second settings, and the temporary file used for the
  // rename is gone.
  EXPECT_EQ(os.read_file(folder / L"settings.json"), serialize_settings(second));
  EXPECT_FALSE(fs::exists(folder / L"settings.tmp"));
}

TEST(WindowsOsFiles, FailuresAreValuesNotExceptions) {
  WindowsOs os;
  TempFolder folder;
  // The parent folder does not exist, so reading, writing and replacing all fail and must return
  // nullopt or false.
  const fs::path missing = folder.path() / L"missing" / L"file.txt";
  EXPECT_EQ(os.read_file(missing), std::nullopt);
  EXPECT_FALSE(os.write_file(missing, "x"));
  EXPECT_FALSE(os.replace_file(missing, folder.path() / L"other.txt"));
  // An empty file reads as an empty text, not as a failure.
  ASSERT_TRUE(os.write_file(folder.path() / L"empty.txt", ""));
  EXPECT_EQ(os.read_file(folder.path() / L"empty.txt"), std::optional<std::string>(""));
}

TEST(WindowsOsRandom, FillsAndFeedsTheAlphabet) {
  WindowsOs os;
  // 4096 characters give the alphabet check many draws; 32 is a short string as used elsewhere.
  const std::string a = random_string(os, 4096);
  const std::string b = random_string(os, 32);
  ASSERT_EQ(a.size(), 4096u);
  EXPECT_EQ(b.size(), 32u);
  EXPECT_TRUE(std::ranges::all_of(
      a, [](char c) { return kRandomAlphabet.find(c) != std::string_view::npos; }));
  // 4096 draws from 56 characters reach every one of them.
  for (const char c : kRandomAlphabet) EXPECT_NE(a.find(c), std::string::npos) << c;
  // Two 32-character draws that are equal count as a failure of the random source.
  EXPECT_NE(b, random_string(os, 32));
  EXPECT_EQ(random_string(os, 0), "");
}

// Writes the Run value directly, as another program or a user could.
void set_raw_run_value(DWORD type, const void* data, DWORD size) {
  HKEY raw = nullptr;
  // RegCreateKeyExW opens the Run key or creates it if absent; UniqueKey closes it on every
  // return, including the early return of a failed ASSERT.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, win::kRunKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  const win::UniqueKey key(raw);
  ASSERT_EQ(
      RegSetValueExW(key.get(), win::kRunValueName, 0, type, static_cast<const BYTE*>(data), size),
      ERROR_SUCCESS);
}

// Any type is read but only REG_SZ counts; size is in bytes, and a value larger than the
// 4096-character buffer makes the call fail and yields nullopt.
std::optional<std::wstring> raw_run_text() {
  wchar_t buffer[4096] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, win::kRunKeyPath, win::kRunValueName, RRF_RT_ANY, &type,
                   buffer, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

TEST(WindowsOsAutostart, WritesReadsBackAndDeletesTheRunValue) {
  WindowsOs os;
  // Starts from a state with no Run value, whatever an earlier run left.
  os.set_autostart(false);
  EXPECT_FALSE(os.autostart_enabled());

  EXPECT_EQ(os.set_autostart(true), std::nullopt);
  EXPECT_TRUE(os.autostart_enabled());
  const std::optional<std::wstring> exe = win::executable_path();
  ASSERT_TRUE(exe);
  // The path is quoted so that spaces in it survive, followed by the --autostart switch.
  EXPECT_EQ(raw_run_text(), L"\"" + *exe + L"\" --autostart");

  EXPECT_EQ(os.set_autostart(false), std::nullopt);
  EXPECT_FALSE(os.autostart_enabled());
  // Deleting a value that is not there is no failure.
  EXPECT_EQ(os.set_autostart(false), std::nullopt);
}

// autostart_enabled must depend on the value's type alone: any text type counts even when it names
// another program, and numeric or binary types never count.
TEST(WindowsOsAutostart, OnlyTextTypesCountWhateverTheContent) {
  WindowsOs os;
  const std::wstring other_program = L"C:\\Other\\program.exe";
  const DWORD text_bytes = static_cast<DWORD>((other_program.size() + 1) * sizeof(wchar_t));
  const std::uint32_t dword = 1;
  const std::uint64_t qword = 1;
  const struct {
    DWORD type;
    const void* data;
    DWORD size;
    bool expected;
  } cases[] = {
      {REG_SZ, other_program.c_str(), text_bytes, true},
      {REG_SZ, L"", sizeof(wchar_t), true},
      {REG_EXPAND_SZ, other_program.c_str(), text_bytes, true},
      {REG_MULTI_SZ, L"a\0b\0", 5 * sizeof(wchar_t), true},
      {REG_DWORD, &dword, sizeof dword, false},
      {REG_QWORD, &qword, sizeof qword, false},
      {REG_BINARY, "abc", 3, false},
  };
  for (const auto& c : cases) {
    set_raw_run_value(c.type, c.data, c.size);
    EXPECT_EQ(os.autostart_enabled(), c.expected) << "type " << c.type;
  }
  // Removes whatever the last case wrote.
  os.set_autostart(false);
}

TEST(WindowsOsAutostart, ReadsATextLargerThanTheFirstBuffer) {
  WindowsOs os;
  const std::wstring long_text(3000, L'p');  // 6002 bytes with the NUL
  set_raw_run_value(REG_SZ, long_text.c_str(),
                    static_cast<DWORD>((long_text.size() + 1) * sizeof(wchar_t)));
  EXPECT_TRUE(os.autostart_enabled());
  os.set_autostart(false);
}

TEST(WindowsOsErrors, SystemMessagesCarryTheirCode) {
  // Wine's message texts differ from Windows': the form is what counts.
  const std::string denied = win::os_error_text(ERROR_ACCESS_DENIED);
  // The text must begin and end with a non-space, end in " (os error 5)" and contain no line
  // break.
  EXPECT_TRUE(std::regex_match(denied, std::regex(R"(\S(.*\S)? \(os error 5\))"))) << denied;
  EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;

  // 0x2000ABCD is 536914893 in decimal; the expected text gives that number and a nonzero error of
  // FormatMessageW itself.
  const std::string unknown = win::os_error_text(0x2000ABCD);
  EXPECT_TRUE(std::regex_match(
      unknown, std::regex(R"(OS Error 536914893 \(FormatMessageW\(\) returned error [1-9]\d*\))")))
      << unknown;
}

}  // namespace
}  // namespace vorlix
