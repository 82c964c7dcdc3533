#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// A URL as the navigation filter sees it: scheme and host normalised (lower
// case for web addresses); host empty when the URL has none.
struct ParsedUrl {
  std::string scheme;
  std::string host;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Everything the program sets on a web-view window; the rest is the shell's
// default.
struct WindowOptions {
  std::string label;
  std::string page;  // asset key without leading "/", e.g. "index.html"
  std::string title;
  double width = 0;  // inner size, logical units
  double height = 0;
  std::optional<std::pair<double, double>> position;  // top-left, logical units
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool resizable = true;
  bool maximizable = true;
  std::optional<Rgba> background;
  // The page works for the program, not for the user: it runs at full speed
  // while its window is unseen, and a hung page is loaded afresh, since nobody
  // would notice it. Other pages rest while their window is hidden.
  bool unattended = false;
  std::string browser_args;
  std::vector<std::string> init_scripts;                    // main frame, before the page's scripts
  std::function<bool(const ParsedUrl&)> navigation_filter;  // empty: allow all
};

struct MenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

// render_process_gone: the process that ran the window's page ended (crashed, killed, out of
// memory) and the page with it; the window stays. Unless the handler prevents it, the shell
// then loads the window's page afresh, initialization scripts included.
enum class WindowEvent { close_requested, render_process_gone, other };

struct TrayOptions {
  std::string id;
  std::vector<MenuItem> menu;
  std::string tooltip;
  bool menu_on_left_click = false;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// The desktop web-view shell as the core sees it. Window and tray calls come
// from the event-loop thread, except eval_script, which any thread may call.
// Every operation reports failure as a value; the core decides what to ignore.
class Shell {
 public:
  virtual ~Shell() = default;

  // Windows by label. build_window gives an error text on failure.
  virtual std::optional<std::string> build_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) = 0;
  // The handler runs on the event-loop thread for each event of the window;
  // it returns true to prevent the shell's own reaction: the close for
  // close_requested, the fresh load for render_process_gone.
  virtual void on_window_event(std::string_view label,
                               std::function<bool(WindowEvent)> handler) = 0;
  // Fire and forget; errors are dropped. Callable from any thread.
  virtual void eval_script(std::string_view label, std::string script) = 0;
  virtual bool show_window(std::string_view label) = 0;
  virtual bool hide_window(std::string_view label) = 0;
  virtual bool unminimize_window(std::string_view label) = 0;
  virtual bool focus_window(std::string_view label) = 0;
  // Destroys without a close request; no close handler runs.
  virtual bool destroy_window(std::string_view label) = 0;

  // Tray. build_tray gives an error text on failure.
  virtual std::optional<std::string> build_tray(const TrayOptions& options) = 0;
  virtual bool has_tray_icon(std::string_view id) = 0;
  virtual bool set_tray_tooltip(std::string_view id, std::string_view text) = 0;
  virtual bool set_menu_item_text(std::string_view item_id, std::string_view text) = 0;

  // Opens an address with the system's default handler.
  virtual bool open_url(std::string_view url) = 0;
  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;
};

}  // namespace vorlix

namespace vorlix {

// The scheme under which the shell serves the program's own pages
// ("vorlix://localhost/index.html").
inline constexpr std::string_view kAppScheme = "vorlix";
// The page-to-native invoke call that the shell provides in its pages:
// window.__shell_invoke(command, args) returns a promise.
inline constexpr std::string_view kInvokeCall = "window.__shell_invoke";

}  // namespace vorlix
