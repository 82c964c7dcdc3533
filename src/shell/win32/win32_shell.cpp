#include "shell/win32/win32_shell.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/product.h"
#include "platform/windows/os_error.h"
#include "platform/windows/wide_text.h"
#include "shell/page_link/page_origin.h"
#include "shell/page_link/page_response.h"
#include "shell/win32/command_line.h"
#include "shell/win32/icon_handle.h"
#include "shell/win32/window_owner.h"

#include <shellapi.h>

namespace vorlix {

namespace {

constexpr wchar_t kWindowClass[] = L"VorlixRemoteWindow";
constexpr wchar_t kControlClass[] = L"VorlixRemoteShell";
constexpr UINT kEvalMessage = WM_APP + 1;
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kRebuildMessage = WM_APP + 3;

// The text that stands in place of a page: light on the page's background.
constexpr COLORREF kNoticeText = RGB(0xE8, 0xE8, 0xE8);
constexpr double kNoticeMargin = 24;    // logical units
constexpr double kNoticeFontSize = 15;  // logical units

// A script on its way from any thread to the UI thread; the receiver owns it.
struct PostedScript {
  std::string label;
  std::string script;
};

DWORD window_style(const WindowOptions& options) {
  DWORD style = options.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
                                    : WS_POPUP | WS_MINIMIZEBOX;
  if (options.resizable) style |= WS_THICKFRAME;
  if (options.maximizable && options.resizable) style |= WS_MAXIMIZEBOX;
  return style;
}

DWORD window_ex_style(const WindowOptions& options) {
  DWORD ex_style = 0;
  if (options.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (!options.focused) ex_style |= WS_EX_NOACTIVATE;
  return ex_style;
}

std::optional<std::string> register_class(const wchar_t* name, WNDPROC proc, HICON icon) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hIcon = icon;
  window_class.hIconSm = icon;
  window_class.lpszClassName = name;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return "the window class cannot be registered: " + win::os_error_text(GetLastError());
  }
  return std::nullopt;
}

RECT client_rect(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return rect;
}

// Seen, as far as the window's own state goes: shown and not minimised.
bool is_shown(HWND hwnd) { return IsWindowVisible(hwnd) && !IsIconic(hwnd); }

RECT window_rect(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

RECT inset(RECT rect, int by) {
  InflateRect(&rect, -by, -by);
  return rect;
}

// Fitted to the work area of its monitor: a window of a fixed size that the
// system places. The user can make any other one fit.
bool fits_work_area(const WindowOptions& options) {
  return !options.position && !options.resizable;
}

// Minimised or maximised, a window keeps its place; it is fitted once
// restored.
bool restored(HWND hwnd) { return !IsIconic(hwnd) && !IsZoomed(hwnd); }

}  // namespace

Win32Shell::Win32Shell(AppContext context, InvokeHandler invoke, WebViewFactory web_views,
                       std::unique_ptr<SingleInstance> instance,
                       SecondInstanceHandler on_second_instance, DpiCalls dpi, SteadyClock clock)
    : context_(std::move(context)),
      grant_{context_.command_windows},
      invoke_(std::move(invoke)),
      web_views_(std::move(web_views)),
      instance_(std::move(instance)),
      on_second_instance_(std::move(on_second_instance)),
      dpi_(dpi),
      icon_(icon_from_pixels(context_.default_window_icon)),
      rebuilds_(std::move(clock)) {}

Win32Shell::~Win32Shell() {
  tear_down();
  if (control_ != nullptr) DestroyWindow(control_);
}

std::optional<std::string> Win32Shell::start() {
  if (auto error = register_class(kWindowClass, window_proc, icon_.get())) return error;
  if (auto error = register_class(kControlClass, control_proc, icon_.get())) return error;
  // A hidden top-level window rather than a message-only one: the tray
  // sends to it and its menu needs an owner that can take the foreground.
  control_ = CreateWindowExW(0, kControlClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
  if (control_ == nullptr) {
    return "the shell's window cannot be created: " + win::os_error_text(GetLastError());
  }
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  return std::nullopt;
}

void Win32Shell::on_views_failed(ViewsFailedHandler handler) {
  on_views_failed_ = std::move(handler);
}

int Win32Shell::run(SetupStep setup) {
  if (auto error = setup()) fatal_end(std::string(kStartFailure) + *error);
  if (instance_) instance_->set_handler(on_second_instance_);
  MSG message{};
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) fatal_end("the message loop failed: " + win::os_error_text(GetLastError()));
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  tear_down();
  return code;
}

void Win32Shell::tear_down() {
  trays_.clear();  // the icons leave the notification area
  while (!windows_.empty()) destroy_window(windows_.begin()->first);
}

Win32Shell::Window* Win32Shell::window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Win32Shell::Window* Win32Shell::window(std::string_view label, std::uint64_t serial) {
  Window* found = window(label);
  return found != nullptr && found->serial == serial ? found : nullptr;
}

SIZE Win32Shell::frame_size_at(const WindowOptions& options, UINT dpi) const {
  return frame_size(options.width, options.height, window_style(options), window_ex_style(options),
                    dpi, dpi_);
}

RECT Win32Shell::fitted_rect(const Window& window, UINT dpi, const RECT& proposed) const {
  const WindowOptions& options = window.options;
  RECT fitted =
      fitted_window(options.width, options.height, window_style(options), window_ex_style(options),
                    dpi, POINT{proposed.left, proposed.top}, dpi_.work_area(proposed), dpi_);
  // While the user drags it, only the size follows the monitor: the window
  // stays under the pointer, and stands within the work area once let go.
  if (window.dragging) OffsetRect(&fitted, proposed.left - fitted.left, proposed.top - fitted.top);
  return fitted;
}

void Win32Shell::place(std::string label, std::uint64_t serial, const RECT& rect, UINT flags) {
  Window* window = this->window(label, serial);
  if (window == nullptr) return;
  window->placing = true;
  SetWindowPos(window->hwnd, nullptr, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, flags | SWP_NOZORDER | SWP_NOACTIVATE);
  // Its handlers ran meanwhile and may have ended it.
  if ((window = this->window(label, serial)) != nullptr) window->placing = false;
}

void Win32Shell::refit(std::string label, std::uint64_t serial) {
  Window* window = this->window(label, serial);
  if (window == nullptr || window->placing || !fits_work_area(window->options) ||
      !restored(window->hwnd)) {
    return;
  }
  const UINT dpi = dpi_.for_window(window->hwnd);
  if (dpi == 0) return;
  const RECT now = window_rect(window->hwnd);
  const RECT fitted = fitted_rect(*window, dpi, now);
  if (!EqualRect(&now, &fitted)) place(std::move(label), serial, fitted, 0);
}

std::optional<std::string> Win32Shell::build_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) {
    return "a window with the label \"" + options.label + "\" already exists";
  }
  // Sizes and positions are logical; the process is DPI aware, so the window
  // is made in physical pixels, first at the primary monitor's scale.
  const UINT system_dpi = dpi_.for_system();
  const SIZE frame = frame_size_at(options, system_dpi);
  POINT at{CW_USEDEFAULT, CW_USEDEFAULT};
  if (options.position) at = fixed_position(*options.position, frame, system_dpi);

  auto built = std::make_unique<Window>();
  built->shell = this;
  built->label = options.label;
  built->serial = ++last_serial_;
  built->options = options;
  if (options.background) {
    const Rgba c = *options.background;
    built->background.reset(CreateSolidBrush(RGB(c.r, c.g, c.b)));
  }
  Window& window = *built;
  window.hwnd =
      CreateWindowExW(window_ex_style(options), kWindowClass, win::to_wide(options.title).c_str(),
                      window_style(options), at.x, at.y, frame.cx, frame.cy, nullptr, nullptr,
                      GetModuleHandleW(nullptr), &window);
  if (window.hwnd == nullptr) {
    return "the window cannot be created: " + win::os_error_text(GetLastError());
  }
  // The monitor the system placed it on may have a scale of its own, and a
  // work area that the window must fit. (Not in the map yet: its handlers
  // cannot end it.)
  UINT dpi = dpi_.for_window(window.hwnd);
  if (dpi == 0) dpi = system_dpi;
  if (fits_work_area(options)) {
    const RECT fitted = fitted_rect(window, dpi, window_rect(window.hwnd));
    window.placing = true;
    SetWindowPos(window.hwnd, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
                 fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
    window.placing = false;
  } else if (dpi != system_dpi) {
    const SIZE scaled = frame_size_at(options, dpi);
    SetWindowPos(window.hwnd, nullptr, 0, 0, scaled.cx, scaled.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (icon_) {
    SendMessageW(window.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
  }
  const std::uint64_t serial = window.serial;
  windows_.emplace(options.label, std::move(built));

  // From here on the window may go while the view is built: look it up again.
  if (auto error = attach_view(options.label, serial, false, true)) {
    if (this->window(options.label, serial) != nullptr) destroy_window(options.label);
    return error;
  }
  if (options.visible) {
    const HWND hwnd = this->window(options.label, serial)->hwnd;
    ShowWindow(hwnd, options.focused ? SW_SHOW : SW_SHOWNA);
    if (options.focused) SetForegroundWindow(hwnd);
  }
  return std::nullopt;
}

WebViewSpec Win32Shell::view_spec(const Window& window) {
  const WindowOptions& options = window.options;
  WebViewSpec spec;
  spec.parent = window.hwnd;
  spec.background = options.background;
  spec.browser_args = options.browser_args;
  spec.take_focus = options.focused;
  if (options.navigation_filter) {
    spec.events.allow_navigation = [filter = options.navigation_filter](std::string_view url) {
      const auto parts = parse_url(url);
      return parts && filter(ParsedUrl{parts->scheme, parts->host});
    };
  }
  spec.events.serve = [this](std::string_view url) {
    return answer_page_request(context_.asset_table, url);
  };
  spec.events.on_message = [this, label = options.label](std::string_view source,
                                                         std::string_view message) {
    page_message(label, source, message);
  };
  spec.events.on_process_failed = [this, label = options.label](ProcessLoss loss) {
    process_lost(label, loss);
  };
  return spec;
}

std::optional<std::string> Win32Shell::attach_view(const std::string& label, std::uint64_t serial,
                                                   bool new_engine, bool load_page) {
  Window* window = this->window(label, serial);
  if (window == nullptr) return "the window is gone";
  WebViewSpec spec = view_spec(*window);
  spec.new_engine = new_engine;
  ++views_in_build_;
  WebViewBuild built = web_views_ ? web_views_(spec) : WebViewBuild{nullptr, "no web view"};
  --views_in_build_;
  if (views_in_build_ == 0 && rebuild_ == Rebuild::waiting) {
    rebuild_ = Rebuild::none;
    request_rebuild();
  }
  // The factory may have run the message loop, and in it a quit from the tray
  // may have destroyed the window. Then the view goes unused (closing its
  // controller) and the window counts as not built.
  window = this->window(label, serial);
  if (window == nullptr) return "the window was closed while its web view was being built";
  if (!built.view) return built.error.empty() ? "the web view cannot be created" : built.error;

  window->view = std::move(built.view);
  window->view_shown.reset();
  window->view->add_init_script(invoke_script());
  for (const std::string& script : window->options.init_scripts) {
    window->view->add_init_script(script);
  }
  window->view->set_bounds(client_rect(window->hwnd));
  follow_visibility(*window);
  if (load_page) window->view->navigate(page_address(window->options.page));
  return std::nullopt;
}

void Win32Shell::follow_visibility(Window& window) {
  // An unattended page keeps running unseen: its view is never told to rest.
  if (!window.view || window.options.unattended) return;
  const bool shown = is_shown(window.hwnd);
  if (window.view_shown == shown) return;
  window.view_shown = shown;
  window.view->set_visible(shown);
  if (!shown) return;
  // A view that was built or rested while hidden can stay blank until it
  // learns where it stands and its parent paints again.
  window.view->notify_parent_moved();
  RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Shell::process_lost(const std::string& label, ProcessLoss loss) {
  if (loss == ProcessLoss::browser_exited) {
    // Every view of the engine is closed; building them anew waits in a nested
    // loop, which must not run inside the engine's event.
    request_rebuild();
    return;
  }
  Window* lost = window(label);
  if (lost == nullptr || !lost->view) return;
  // A hang is reported again every few seconds while it lasts; a page in
  // the user's sight is left to recover, an unattended one is not.
  if (loss == ProcessLoss::renderer_unresponsive && !lost->options.unattended) return;
  if (lost->on_event && lost->on_event(WindowEvent::render_process_gone)) return;
  // The handler may have changed the windows.
  lost = window(label);
  if (lost == nullptr || !lost->view) return;
  // A fresh document in a fresh renderer, with the init scripts run again.
  lost->view->navigate(page_address(lost->options.page));
}

void Win32Shell::request_rebuild() {
  if (quitting_) return;
  switch (rebuild_) {
    case Rebuild::none:
      rebuild_ = Rebuild::posted;
      if (!PostMessageW(control_, kRebuildMessage, 0, 0)) rebuild_ = Rebuild::none;
      break;
    case Rebuild::running:
      rebuild_ = Rebuild::again;
      break;
    case Rebuild::posted:
    case Rebuild::waiting:
    case Rebuild::again:
      break;  // one is coming, and builds every view
    case Rebuild::stopped:
      break;
  }
}

void Win32Shell::rebuild_views() {
  if (!rebuilds_.take()) {
    stop_rebuilding(RebuildLimit::why_refused());
    return;
  }
  rebuild_ = Rebuild::running;
  // The old views are closed and their pages gone; their events go with them.
  struct Rebuilt {
    std::string label;
    std::uint64_t serial;
    bool load_page = true;
  };
  std::vector<Rebuilt> rebuilt;
  for (auto& [label, window] : windows_) {
    window->view.reset();
    rebuilt.push_back({label, window->serial});
  }
  for (Rebuilt& each : rebuilt) {
    Window* window = this->window(each.label, each.serial);
    if (window != nullptr && window->on_event) {
      each.load_page = !window->on_event(WindowEvent::render_process_gone);
    }
  }
  bool new_engine = true;
  for (const Rebuilt& each : rebuilt) {
    // A quit ends the rebuild: no browser process is started on the way out.
    if (rebuild_ == Rebuild::again || quitting_) break;  // or the new engine is lost as well
    if (window(each.label, each.serial) == nullptr) continue;
    const auto error = attach_view(each.label, each.serial, new_engine, each.load_page);
    if (quitting_) break;
    // A window closed meanwhile says nothing of the engine: the next one
    // tries the new one.
    if (window(each.label, each.serial) == nullptr) continue;
    if (error && new_engine) {
      // The engine itself cannot be started: trying again would not help.
      stop_rebuilding(*error);
      return;
    }
    // A later window whose view cannot be built stays, without a page.
    new_engine = false;
  }
  const bool again = rebuild_ == Rebuild::again;
  rebuild_ = Rebuild::none;
  if (again) request_rebuild();
}

void Win32Shell::stop_rebuilding(const std::string& why) {
  rebuild_ = Rebuild::stopped;
  std::fprintf(stderr, "web view: the pages are not built again: %s\n", why.c_str());
  std::fflush(stderr);
  for (auto& [label, window] : windows_) window->view.reset();
  // The handler may change the windows: they are walked afterwards, anew.
  const std::string text = on_views_failed_ ? on_views_failed_(why) : why;
  for (auto& [label, window] : windows_) show_notice(*window, text);
}

void Win32Shell::show_notice(Window& window, const std::string& text) {
  if (window.notice != nullptr) {
    SetWindowTextW(window.notice, win::to_wide(text).c_str());
    return;
  }
  UINT dpi = dpi_.for_window(window.hwnd);
  if (dpi == 0) dpi = dpi_.for_system();
  const RECT area = inset(client_rect(window.hwnd), to_physical(kNoticeMargin, dpi));
  window.notice = CreateWindowExW(0, L"STATIC", win::to_wide(text).c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, area.left,
                                  area.top, area.right - area.left, area.bottom - area.top,
                                  window.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  scale_notice(window, dpi);
  RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Shell::scale_notice(Window& window, UINT dpi) {
  if (window.notice == nullptr) return;
  win::UniqueFont font(CreateFontW(
      -to_physical(kNoticeFontSize, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"));
  if (!font) return;
  // The text lets go of the old font before it is deleted.
  SendMessageW(window.notice, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  window.notice_font = std::move(font);
}

void Win32Shell::page_message(const std::string& label, std::string_view source,
                              std::string_view message) {
  const auto reply = answer_page_message(label, source, message, grant_, invoke_);
  // The command may have changed the windows: look the page up again.
  Window* window = this->window(label);
  if (reply && window != nullptr && window->view) window->view->post_message(*reply);
}

bool Win32Shell::has_window(std::string_view label) { return window(label) != nullptr; }

void Win32Shell::on_window_event(std::string_view label, std::function<bool(WindowEvent)> handler) {
  if (Window* w = window(label)) w->on_event = std::move(handler);
}

void Win32Shell::eval_script(std::string_view label, std::string script) {
  auto posted = std::make_unique<PostedScript>(std::string(label), std::move(script));
  if (PostMessageW(control_, kEvalMessage, 0, reinterpret_cast<LPARAM>(posted.get()))) {
    posted.release();  // the UI thread takes it over
  }
}

bool Win32Shell::show_window(std::string_view label) {
  Window* w = window(label);
  if (w == nullptr) return false;
  // The screen may have changed while it was hidden, and SW_SHOW moves
  // nothing.
  const std::uint64_t serial = w->serial;
  refit(std::string(label), serial);
  // Its handlers ran meanwhile and may have ended it.
  if ((w = window(label, serial)) == nullptr) return false;
  ShowWindow(w->hwnd, SW_SHOW);
  return true;
}

bool Win32Shell::hide_window(std::string_view label) {
  Window* w = window(label);
  if (w == nullptr) return false;
  ShowWindow(w->hwnd, SW_HIDE);
  return true;
}

bool Win32Shell::unminimize_window(std::string_view label) {
  Window* w = window(label);
  if (w == nullptr) return false;
  if (IsIconic(w->hwnd)) ShowWindow(w->hwnd, SW_RESTORE);
  return true;
}

bool Win32Shell::focus_window(std::string_view label) {
  Window* w = window(label);
  if (w == nullptr) return false;
  BringWindowToTop(w->hwnd);
  return SetForegroundWindow(w->hwnd) != FALSE;
}

bool Win32Shell::destroy_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  std::unique_ptr<Window> doomed = std::move(it->second);
  windows_.erase(it);
  // No close request and no handler: the window just goes, its view first.
  SetWindowLongPtrW(doomed->hwnd, GWLP_USERDATA, 0);
  doomed->view.reset();
  if (doomed->hwnd != nullptr) DestroyWindow(doomed->hwnd);
  return true;
}

std::optional<std::string> Win32Shell::build_tray(const TrayOptions& options) {
  if (trays_.contains(options.id)) return "a tray icon with the id \"" + options.id + "\" exists";
  Tray tray;
  tray.id = static_cast<UINT>(trays_.size() + 1);
  if (auto error =
          TrayIcon::create(control_, tray.id, kTrayMessage, icon_.get(), options, tray.icon)) {
    return error;
  }
  trays_.emplace(options.id, std::move(tray));
  return std::nullopt;
}

bool Win32Shell::has_tray_icon(std::string_view id) { return trays_.contains(id); }

bool Win32Shell::set_tray_tooltip(std::string_view id, std::string_view text) {
  const auto it = trays_.find(id);
  return it != trays_.end() && it->second.icon->set_tooltip(text);
}

bool Win32Shell::set_menu_item_text(std::string_view item_id, std::string_view text) {
  for (auto& [id, tray] : trays_) {
    if (tray.icon->has_item(item_id)) return tray.icon->set_item_text(item_id, text);
  }
  return false;
}

bool Win32Shell::open_url(std::string_view url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win::to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void Win32Shell::exit(int code) {
  quitting_ = true;
  PostQuitMessage(code);
}

LRESULT CALLBACK Win32Shell::window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  auto* window = window_owner<Window>(hwnd, message, l);
  if (window == nullptr) return DefWindowProcW(hwnd, message, w, l);
  window->hwnd = hwnd;  // messages arrive before CreateWindowExW returns
  return window->shell->window_message(*window, message, w, l);
}

LRESULT Win32Shell::window_message(Window& window, UINT message, WPARAM w, LPARAM l) {
  const HWND hwnd = window.hwnd;  // the handlers below may end the window
  switch (message) {
    case WM_NCCREATE:
      // Per-monitor awareness of the first kind (Windows 10 before 1703)
      // scales the title bar and borders only when asked, here.
      if (dpi_.enable_non_client_scaling != nullptr &&
          AreDpiAwarenessContextsEqual(dpi_.awareness(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
        dpi_.enable_non_client_scaling(hwnd);
      }
      break;
    case WM_CLOSE: {
      const std::string label = window.label;
      const std::uint64_t serial = window.serial;
      if (window.on_event && window.on_event(WindowEvent::close_requested)) return 0;
      // The handler may have ended the window, or put another in its place.
      if (this->window(label, serial) != nullptr) destroy_window(label);
      return 0;
    }
    case WM_SIZE:
      if (window.view) window.view->set_bounds(client_rect(hwnd));
      if (window.notice != nullptr) {
        const RECT area =
            inset(client_rect(hwnd), to_physical(kNoticeMargin, dpi_.for_window(hwnd)));
        MoveWindow(window.notice, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, TRUE);
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(l) == window.notice) {
        const auto dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, kNoticeText);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(window.background ? window.background.get()
                                                           : GetStockObject(BLACK_BRUSH));
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      // The default sends WM_SIZE and WM_MOVE, whose handlers may end the
      // window; after it, showing, hiding, minimising and restoring have all
      // taken effect.
      const std::string label = window.label;
      const std::uint64_t serial = window.serial;
      const LRESULT result = DefWindowProcW(hwnd, message, w, l);
      if (Window* still = this->window(label, serial)) follow_visibility(*still);
      // Moved, by the user or the system (Win+Shift+Arrow, a monitor gone),
      // perhaps onto a monitor of another work area.
      if (!(reinterpret_cast<const WINDOWPOS*>(l)->flags & SWP_NOMOVE)) refit(label, serial);
      return result;
    }
    case WM_ENTERSIZEMOVE:
      window.dragging = true;
      break;
    case WM_EXITSIZEMOVE:
      window.dragging = false;
      refit(window.label, window.serial);
      return 0;
    case WM_DISPLAYCHANGE:
      // Windows keeps a window on a changed screen but never makes it
      // shorter. A hidden window is fitted when it is shown.
      if (IsWindowVisible(hwnd)) refit(window.label, window.serial);
      break;
    case WM_SETTINGCHANGE:
      if (w == SPI_SETWORKAREA && IsWindowVisible(hwnd)) refit(window.label, window.serial);
      break;
    case WM_ERASEBKGND:
      if (window.background) {
        const RECT rect = client_rect(hwnd);
        FillRect(reinterpret_cast<HDC>(w), &rect, window.background.get());
        return 1;
      }
      break;
    case WM_MOVE:
      if (window.view) window.view->notify_parent_moved();
      if (window.on_event) window.on_event(WindowEvent::other);
      break;
    case WM_SETFOCUS: {
      // Also on activation: the default of WM_ACTIVATE focuses the window.
      // The keys belong in the page, without a click into it first. Moving
      // the focus there sends WM_KILLFOCUS at once, whose handler may end
      // the window: it is looked up again after each step.
      const std::string label = window.label;
      const std::uint64_t serial = window.serial;
      follow_visibility(window);
      Window* still = this->window(label, serial);
      if (still != nullptr && still->view && still->options.focused && is_shown(hwnd)) {
        still->view->move_focus_in();
      }
      still = this->window(label, serial);
      if (still != nullptr && still->on_event) still->on_event(WindowEvent::other);
      break;
    }
    case WM_ACTIVATE:
    case WM_KILLFOCUS:
      if (window.on_event) window.on_event(WindowEvent::other);
      break;
    case WM_GETDPISCALEDSIZE: {
      // Moving to a monitor of another scale keeps the logical size.
      *reinterpret_cast<SIZE*>(l) = frame_size_at(window.options, static_cast<UINT>(w));
      return TRUE;
    }
    case WM_DPICHANGED: {
      // The system's rectangle keeps the window on the monitor that asked
      // and, through WM_GETDPISCALEDSIZE, its logical size; a fitted window
      // is fitted to that monitor's work area. A window placed at a fixed
      // position stays there.
      const RECT suggested = *reinterpret_cast<const RECT*>(l);
      const UINT dpi = LOWORD(w);
      const std::string label = window.label;
      const std::uint64_t serial = window.serial;
      scale_notice(window, dpi);
      if (!fits_work_area(window.options)) {
        place(label, serial, suggested, window.options.position ? SWP_NOMOVE : 0);
      } else if (restored(hwnd)) {
        place(label, serial, fitted_rect(window, dpi, suggested), 0);
      }
      // Its handlers ran meanwhile and may have ended it.
      Window* still = this->window(label, serial);
      if (still != nullptr && still->on_event) still->on_event(WindowEvent::other);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

LRESULT CALLBACK Win32Shell::control_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  auto* shell = window_owner<Win32Shell>(hwnd, message, l);
  if (shell == nullptr) return DefWindowProcW(hwnd, message, w, l);
  shell->control_ = hwnd;  // messages arrive before CreateWindowExW returns
  return shell->control_message(message, w, l);
}

LRESULT Win32Shell::control_message(UINT message, WPARAM w, LPARAM l) {
  if (message == kEvalMessage) {
    std::unique_ptr<PostedScript> posted(reinterpret_cast<PostedScript*>(l));
    // A script for a window that is gone (or never was) is dropped.
    if (Window* target = window(posted->label); target != nullptr && target->view) {
      target->view->eval_script(posted->script);
    }
    return 0;
  }
  if (message == kRebuildMessage) {
    if (rebuild_ != Rebuild::posted) return 0;
    if (views_in_build_ > 0) {
      rebuild_ = Rebuild::waiting;  // after the build in hand, which would meet it half-way
    } else {
      rebuild_views();
    }
    return 0;
  }
  if (message == kTrayMessage) {
    for (auto& [id, tray] : trays_) {
      if (tray.id == static_cast<UINT>(w)) {
        tray.icon->on_callback(LOWORD(l));
        break;
      }
    }
    return 0;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    for (auto& [id, tray] : trays_) tray.icon->re_add();
    return 0;
  }
  if (message == WM_TIMER) {
    // A tray icon that the notification area refused tries again.
    for (auto& [id, tray] : trays_) tray.icon->on_timer(static_cast<UINT_PTR>(w));
  }
  return DefWindowProcW(control_, message, w, l);
}

Win32ShellBuilder& Win32ShellBuilder::single_instance(SecondInstanceHandler on_second_instance) {
  single_instance_ = true;
  on_second_instance_ = std::move(on_second_instance);
  return *this;
}

Win32ShellBuilder& Win32ShellBuilder::url_opener() {
  return *this;  // ShellExecuteW, the system's handler; nothing to set up
}

Win32ShellBuilder& Win32ShellBuilder::invoke_handler(InvokeHandler invoke) {
  invoke_ = std::move(invoke);
  return *this;
}

Win32ShellBuilder& Win32ShellBuilder::web_views(WebViewFactory factory) {
  web_views_ = std::move(factory);
  return *this;
}

Win32ShellBuilder& Win32ShellBuilder::views_failed(ViewsFailedHandler handler) {
  views_failed_ = std::move(handler);
  return *this;
}

Win32ShellBuilder::Built Win32ShellBuilder::build(AppContext context) {
  Built built;
  std::unique_ptr<SingleInstance> instance;
  if (single_instance_) {
    auto claim =
        SingleInstance::claim(context.identifier, command_line_args(), current_directory());
    if (claim.outcome == SingleInstance::Outcome::handed_over) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    if (claim.error) {
      built.error = *claim.error;
      return built;
    }
    instance = std::move(claim.guard);
  }
  auto shell =
      std::make_unique<Win32Shell>(std::move(context), std::move(invoke_), std::move(web_views_),
                                   std::move(instance), std::move(on_second_instance_));
  shell->on_views_failed(std::move(views_failed_));
  if (auto error = shell->start()) {
    built.error = *error;
    return built;
  }
  built.shell = std::move(shell);
  return built;
}

}  // namespace vorlix
