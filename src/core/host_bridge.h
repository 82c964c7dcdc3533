#pragma once

#include <string>
#include <string_view>

namespace vorlix {

struct AppHandle;

extern const std::string_view webview_browser_args;
// The host window's initialization script: window.webkit.messageHandlers
// .vorlix.postMessage(m) becomes the command host_msg.
std::string host_bridge_script();

inline constexpr std::string_view kHostPageLostText =
    "Verbindung wurde unerwartet beendet und wird neu gestartet.";

// Also attaches the window's event handler: a lost page is reported through
// host_page_lost and then loaded again by the shell.
void create_host_window(AppHandle& handle);
// The host page's process ended: its phones are gone and it is not ready until
// it loads again; the loss is shown until the page is online again.
void host_page_lost(AppHandle& handle);
// The host page cannot be built again (the shell gave up its web views): the
// state says why with the text of a host window that cannot be built, and is
// pushed. Gives that text.
std::string host_window_failed(AppHandle& handle, std::string_view why);
// Evaluates the script in the host window once the page has said "ready";
// dropped otherwise. Any thread; the caller must not hold the AppInner lock.
void eval_in_host(AppHandle& handle, std::string script);
void stop_host(AppHandle& handle);

}  // namespace vorlix
