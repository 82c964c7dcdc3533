#pragma once

#include "shell/win32/web_view.h"
#include "shell/win32/webview2/com.h"
#include "shell/win32/webview2/webview2_abi.h"

namespace vorlix::webview2 {

// The answer for a request that must not reach the network: 500, no body.
WebResponse server_error();

// The runtime's response object for a page request of the program's own
// origin, never nothing: an answer that cannot be built becomes server_error()
// (with an empty stream, else with no content at all). Should even that fail,
// the process ends, as for exhausted memory: left unanswered, the request
// would go to whatever listens on this PC under *.localhost.
ComPtr<ICoreWebView2WebResourceResponse> make_page_answer(ICoreWebView2Environment& environment,
                                                          const WebResponse& response);

}  // namespace vorlix::webview2
