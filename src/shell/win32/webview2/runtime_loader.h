#pragma once

#include <string>
#include <vector>

#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {

// Starts creating a WebView2 environment. The environment comes from
// WebView2Loader.dll when it stands beside the program, else from the
// installed runtime's client library, which is what the loader itself calls.
// Both are loaded at run time and stay loaded. On S_OK the handler is called
// later, through this thread's message loop; on failure it is never called.
// No runtime at all: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
HRESULT start_environment(const std::wstring& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Where the installed runtime's client library may stand, given the folder
// that the runtime's registration names, in the order to try.
std::vector<std::wstring> runtime_client_paths(const std::wstring& runtime_folder);

}  // namespace vorlix::webview2
