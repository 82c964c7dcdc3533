/*
 * Builds the runtime's response object for a request the program answers itself. make_page_answer
 * copies the body into a memory stream, joins the headers into one block and passes both to
 * CreateWebResourceResponse. It falls back in three steps: the real response, then server_error()
 * with an empty stream, then server_error() with no stream. If all three fail, the process ends
 * with the last HRESULT in hex.
 */
#include "shell/win32/webview2/page_answer.h"

#include <shlwapi.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/fatal.h"
#include "platform/windows/wide_text.h"

namespace vorlix::webview2 {

namespace {

std::wstring header_block(const WebResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    // Headers are joined with CRLF and no trailing separator: Content-Type text/html and
    // Cache-Control no-store become "Content-Type: text/html\r\nCache-Control: no-store".
    if (!block.empty()) block += "\r\n";
    block += name + ": " + value;
  }
  return win::to_wide(block);
}

ComPtr<IStream> memory_stream(const WebResponse& response) {
  const auto size = static_cast<UINT>(response.body.size());
  // An empty body passes a null pointer with size 0; SHCreateMemStream returns null when it cannot
  // make the stream, and both callers test for that.
  return ComPtr<IStream>::adopt(
      SHCreateMemStream(response.body.empty() ? nullptr : response.body.data(), size));
}

HRESULT make_response(ICoreWebView2Environment& environment, const WebResponse& response,
                      IStream* content, ComPtr<ICoreWebView2WebResourceResponse>& answer) {
  const std::wstring reason = win::to_wide(response.reason);
  const std::wstring headers = header_block(response);
  const HRESULT made = environment.CreateWebResourceResponse(
      content, response.status, reason.c_str(), headers.c_str(), answer.put());
  // A success code that leaves no object is turned into E_POINTER, so a successful result here
  // always carries an answer.
  if (SUCCEEDED(made) && !answer) return E_POINTER;
  return made;
}

}  // namespace

WebResponse server_error() {
  WebResponse response;
  response.status = 500;
  response.reason = "Internal Server Error";
  return response;
}

ComPtr<ICoreWebView2WebResourceResponse> make_page_answer(ICoreWebView2Environment& environment,
                                                          const WebResponse& response) {
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  if (const auto content = memory_stream(response)) {
    if (SUCCEEDED(make_response(environment, response, content.get(), answer))) return answer;
  }
  // The body's copy may be what memory refused; an empty one asks for little.
  const WebResponse error = server_error();
  if (const auto empty = memory_stream(error)) {
    if (SUCCEEDED(make_response(environment, error, empty.get(), answer))) return answer;
  }
  // The last attempt passes no content stream at all; its HRESULT is the one that ends up in the
  // fatal message.
  const HRESULT last = make_response(environment, error, nullptr, answer);
  if (SUCCEEDED(last)) return answer;
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<unsigned long>(last));
  fatal_end(std::string("a page request cannot be answered: ") + code.data());
}

}  // namespace vorlix::webview2
