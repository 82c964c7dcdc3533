#pragma once

#include "platform/windows/win32.h"

// What the stand-in loader saw of its last call.
struct FakeLoaderCall {
  int calls = 0;
  bool browser_folder_given = false;
  bool apartment_threaded = false;
  bool answered = false;  // through the caller's message loop
  wchar_t user_data_folder[1024] = {};
  wchar_t browser_args[1024] = {};
};

using FakeLoaderLastCallFn = const FakeLoaderCall* (*)();
// at_once: the call itself fails with result; else the handler gets it later.
using FakeLoaderAnswerFn = void (*)(HRESULT result, bool at_once);
