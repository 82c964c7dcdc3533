#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "core/shell.h"
#include "platform/windows/handles.h"
#include "platform/windows/win32.h"
#include "shell/page_link/page_invoke.h"
#include "shell/win32/rebuild_limit.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/tray_icon.h"
#include "shell/win32/web_view.h"
#include "shell/win32/window_metrics.h"

namespace vorlix {

using SetupStep = std::function<std::optional<std::string>()>;
// The web views are gone for good; given why, gives the text that stands in
// their windows in place of the pages.
using ViewsFailedHandler = std::function<std::string(std::string_view why)>;

// The desktop shell on Win32: one UI thread (the one that runs the loop) owns
// every window, web view, the tray icon and its menu. Other threads reach it
// only through eval_script, which posts to it.
class Win32Shell final : public Shell {
 public:
  Win32Shell(AppContext context, InvokeHandler invoke, WebViewFactory web_views,
             std::unique_ptr<SingleInstance> instance, SecondInstanceHandler on_second_instance,
             DpiCalls dpi = system_dpi_calls(), SteadyClock clock = std::chrono::steady_clock::now);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  // Creates the shell's own hidden window; an error text when it cannot.
  std::optional<std::string> start();
  // Runs the set-up step once the loop has started, then the loop itself;
  // gives the exit code. A failed set-up is a fatal end.
  int run(SetupStep setup);
  void on_views_failed(ViewsFailedHandler handler);

  std::optional<std::string> build_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) override;
  void on_window_event(std::string_view label, std::function<bool(WindowEvent)> handler) override;
  void eval_script(std::string_view label, std::string script) override;
  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool destroy_window(std::string_view label) override;

  std::optional<std::string> build_tray(const TrayOptions& options) override;
  bool has_tray_icon(std::string_view id) override;
  bool set_tray_tooltip(std::string_view id, std::string_view text) override;
  bool set_menu_item_text(std::string_view item_id, std::string_view text) override;

  bool open_url(std::string_view url) override;
  void exit(int code) override;

 private:
  struct Window {
    Win32Shell* shell = nullptr;
    std::string label;
    std::uint64_t serial = 0;  // tells this window from a later one of the same label
    WindowOptions options;
    HWND hwnd = nullptr;
    std::unique_ptr<WebView> view;
    std::optional<bool> view_shown;  // what the view was last told
    std::function<bool(WindowEvent)> on_event;
    win::UniqueBrush background;  // painted before the page
    bool placing = false;         // the shell itself is moving or sizing it
    bool dragging = false;        // the user moves it: from WM_ENTERSIZEMOVE to WM_EXITSIZEMOVE
    HWND notice = nullptr;        // the text that stands in place of a page for good
    win::UniqueFont notice_font;
  };
  // Rebuilding the web views after the engine was lost: requested once for
  // all its views, run from the message loop, after any build in hand;
  // stopped for good when the engine cannot be kept up.
  enum class Rebuild { none, posted, waiting, running, again, stopped };
  struct Tray {
    UINT id = 0;
    std::optional<TrayIcon> icon;
  };

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  LRESULT window_message(Window& window, UINT message, WPARAM w, LPARAM l);
  LRESULT control_message(UINT message, WPARAM w, LPARAM l);
  Window* window(std::string_view label);
  Window* window(std::string_view label, std::uint64_t serial);
  SIZE frame_size_at(const WindowOptions& options, UINT dpi) const;
  RECT fitted_rect(const Window& window, UINT dpi, const RECT& proposed) const;
  void place(std::string label, std::uint64_t serial, const RECT& rect, UINT flags);
  void refit(std::string label, std::uint64_t serial);
  std::optional<std::string> attach_view(const std::string& label, std::uint64_t serial,
                                         bool new_engine, bool load_page);
  WebViewSpec view_spec(const Window& window);
  void follow_visibility(Window& window);
  void page_message(const std::string& label, std::string_view source, std::string_view message);
  void process_lost(const std::string& label, ProcessLoss loss);
  void request_rebuild();
  void rebuild_views();
  void stop_rebuilding(const std::string& why);
  void show_notice(Window& window, const std::string& text);
  void scale_notice(Window& window, UINT dpi);
  void tear_down();

  AppContext context_;
  CommandGrant grant_;
  InvokeHandler invoke_;
  WebViewFactory web_views_;
  std::unique_ptr<SingleInstance> instance_;
  SecondInstanceHandler on_second_instance_;
  DpiCalls dpi_;
  win::UniqueIcon icon_;
  HWND control_ = nullptr;  // hidden: posted scripts, tray messages, the menu's owner
  UINT taskbar_created_ = 0;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::uint64_t last_serial_ = 0;
  int views_in_build_ = 0;  // web views being built: the factory runs the loop meanwhile
  Rebuild rebuild_ = Rebuild::none;
  RebuildLimit rebuilds_;
  ViewsFailedHandler on_views_failed_;
  bool quitting_ = false;
  std::map<std::string, Tray, std::less<>> trays_;
};

// Builds the shell in the order start-up configures it.
class Win32ShellBuilder {
 public:
  Win32ShellBuilder& single_instance(SecondInstanceHandler on_second_instance);
  Win32ShellBuilder& url_opener();
  Win32ShellBuilder& invoke_handler(InvokeHandler invoke);
  Win32ShellBuilder& web_views(WebViewFactory factory);
  Win32ShellBuilder& views_failed(ViewsFailedHandler handler);

  struct Built {
    std::unique_ptr<Win32Shell> shell;
    std::optional<std::string> error;
  };
  // Claims the single instance first: a later start hands over to the running
  // one here and the process ends with code 0, before any window exists.
  Built build(AppContext context);

 private:
  bool single_instance_ = false;
  SecondInstanceHandler on_second_instance_;
  InvokeHandler invoke_;
  WebViewFactory web_views_;
  ViewsFailedHandler views_failed_;
};

}  // namespace vorlix
