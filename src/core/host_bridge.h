#pragma once

#include <string>
#include <string_view>

namespace vorlix {

struct AppHandle;

extern const std::string_view webview_browser_args;
// The host window's initialization script: window.webkit.messageHandlers
// .vorlix.postMessage(m) becomes the command host_msg.
std::string host_bridge_script();

void create_host_window(AppHandle& handle);
// Evaluates the script in the host window once the page has said "ready";
// dropped otherwise. Any thread; the caller must not hold the AppInner lock.
void eval_in_host(AppHandle& handle, std::string script);
void stop_host(AppHandle& handle);

}  // namespace vorlix
