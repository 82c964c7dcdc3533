#pragma once

// The test side of the stand-in runtime: its record and its answer, reached
// in the copy that the factory loaded.
#include <gtest/gtest.h>

#include <string>

#include "core/host_bridge.h"
#include "shell/win32/web_view.h"
#include "webview2/fake_runtime.h"

namespace vorlix::testing {

inline std::wstring program_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring file(path);
  return file.substr(0, file.find_last_of(L'\\'));
}

struct StandIn {
  // The same module that the factory will load (or has loaded) by this path.
  explicit StandIn(const std::wstring& path) : module(LoadLibraryW(path.c_str())) {
    last_call = reinterpret_cast<FakeRuntimeLastCallFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeRuntimeLastCall")));
    answer = reinterpret_cast<FakeRuntimeAnswerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeRuntimeAnswer")));
    end_browser = reinterpret_cast<FakeRuntimeEndBrowserFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "FakeRuntimeEndBrowser")));
  }
  ~StandIn() {
    if (module) FreeLibrary(module);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  bool ready() const { return last_call && answer && end_browser; }

  HMODULE module;
  FakeRuntimeLastCallFn last_call = nullptr;
  FakeRuntimeAnswerFn answer = nullptr;
  FakeRuntimeEndBrowserFn end_browser = nullptr;
};

struct TopWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 460, 760, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ~TopWindow() { DestroyWindow(hwnd); }
};

inline WebViewSpec spec_in(HWND parent) {
  WebViewSpec spec;
  spec.parent = parent;
  spec.browser_args = std::string(webview_browser_args);
  return spec;
}

}  // namespace vorlix::testing
