#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell.h"
#include "platform/windows/win32.h"
#include "shell/page_link/page_response.h"

namespace vorlix {

// The Win32 shell's view of a web view: what it needs from the engine that
// draws a page inside one of its windows. The real engine (WebView2) and the
// test stand-in both live behind it, so the shell is the same in both.
// Every call comes from the UI thread, and every event arrives on it.

// The answer to a page request, as a browser would receive it (status,
// reason, headers, body); built by answer_page_request.
using WebResponse = PageResponse;

// What became of the engine's processes, as far as the shell acts on it.
enum class ProcessLoss {
  renderer_exited,        // the page's renderer went away (crash, kill, out of memory)
  renderer_unresponsive,  // the page's renderer hangs; it may recover or not
  browser_exited,         // the engine itself ended: every view of it is closed for good
};

struct WebViewEvents {
  // Before every main-frame navigation and every new-window request: false
  // cancels it. Empty: allow everything.
  std::function<bool(std::string_view url)> allow_navigation;
  // Every request for an address under the program's own origin.
  std::function<WebResponse(std::string_view url)> serve;
  // A message the page posted, with the address of the document that posted it.
  std::function<void(std::string_view source_url, std::string_view message)> on_message;
  // One of the view's processes failed; an engine may report the one loss to
  // each of its views.
  std::function<void(ProcessLoss)> on_process_failed;
};

struct WebViewSpec {
  HWND parent = nullptr;           // the view fills this window's client area
  std::optional<Rgba> background;  // shown before the page paints
  std::string browser_args;        // additional engine command-line arguments
  bool take_focus = true;          // false: the view never takes the focus when shown
  // The engine that served the views so far is gone: start a new one, which
  // the views built after this one share.
  bool new_engine = false;
  WebViewEvents events;
};

class WebView {
 public:
  virtual ~WebView() = default;

  // Runs in the main frame of every document created from now on, before the
  // page's own scripts, in the order added.
  virtual void add_init_script(const std::string& script) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Fire and forget; errors are dropped.
  virtual void eval_script(const std::string& script) = 0;
  // A message to the page (the answer of a page call, as JSON text).
  virtual void post_message(const std::string& json) = 0;
  virtual void set_bounds(const RECT& bounds) = 0;
  // false: the page stops rendering (timers and animations are throttled).
  virtual void set_visible(bool visible) = 0;
  // The parent window moved on the screen; the engine places its pop-ups and
  // input method windows by it.
  virtual void notify_parent_moved() = 0;
  // Puts the keyboard focus into the page.
  virtual void move_focus_in() = 0;
};

struct WebViewBuild {
  std::unique_ptr<WebView> view;  // set on success
  std::string error;              // the engine's error text otherwise
};

// Builds a web view inside spec.parent and answers when it stands or failed;
// asynchronous engines wait in a bounded nested message loop.
using WebViewFactory = std::function<WebViewBuild(const WebViewSpec& spec)>;

}  // namespace vorlix
