#pragma once

#include "platform/windows/win32.h"

// What the stand-in saw of its last call.
struct FakeRuntimeCall {
  int calls = 0;
  bool through_loader = false;          // else through the runtime's internal entry
  bool browser_folder_given = false;    // loader: a fixed runtime folder
  bool running_instance_check = false;  // internal entry: its first argument
  int runtime_kind = -1;                // internal entry: 0 = installed runtime
  bool apartment_threaded = false;
  bool answered = false;  // through the caller's message loop
  int controllers = 0;    // asked of the environment given on success
  HWND controller_parent = nullptr;
  int controllers_closed = 0;
  wchar_t user_data_folder[1024] = {};
  wchar_t browser_args[1024] = {};
};

using FakeRuntimeLastCallFn = const FakeRuntimeCall* (*)();
// at_once: the call itself fails with result; else the handler gets it later,
// with an environment when result is S_OK.
using FakeRuntimeAnswerFn = void (*)(HRESULT result, bool at_once);
// Every view of the stand-in hears that the browser process ended.
using FakeRuntimeEndBrowserFn = void (*)();
