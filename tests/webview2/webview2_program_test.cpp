// The whole program, the stripped release file a user gets, on a PC without
// the WebView2 runtime (wine has none): the settings window cannot be built,
// so the start ends at once with the text that names the missing runtime and
// the fast-fail status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace vorlix {
namespace {

using ::testing::HasSubstr;

// The build machine's path of the program, as wine sees it.
std::wstring program_path() {
  std::wstring path = win::to_wide(VORLIX_PROGRAM_PATH);
  if (!path.empty() && path.front() == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

int visible_windows_of(DWORD process) {
  struct Search {
    DWORD process;
    int found;
  } search{process, 0};
  EnumWindows(
      [](HWND hwnd, LPARAM param) {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->process && IsWindowVisible(hwnd)) ++s->found;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(ProgramWithoutWebView2, EndsTheStartWithTheMissingRuntimeAndTheFastFailStatus) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 1 << 16));
  const win::UniqueHandle reader(read_end);
  win::UniqueHandle writer(write_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command = L"\"" + program_path() + L"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  const win::UniqueHandle process_handle(process.hProcess);
  const win::UniqueHandle thread_handle(process.hThread);
  writer.reset();  // the pipe ends when the program's copy closes

  // The report fits the pipe's buffer, so the program never waits on it. The
  // pipe is not read to its end: a helper that the system starts for the
  // program's windows (wine's desktop process) may inherit it and live on.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
  std::string report;
  char buffer[4096];
  DWORD waiting = 0;
  DWORD got = 0;
  while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
         ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    report.append(buffer, got);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);

  EXPECT_EQ(code, 0xC0000409u);
  EXPECT_THAT(report, HasSubstr("Vorlix Remote konnte nicht gestartet werden: ")) << report;
  EXPECT_THAT(report, HasSubstr("the WebView2 runtime is missing")) << report;
  EXPECT_EQ(visible_windows_of(process.dwProcessId), 0);
}

}  // namespace
}  // namespace vorlix
