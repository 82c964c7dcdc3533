// A stand-in for the web engine, for testing the whole program where no
// engine runs (wine). Each view is a child window that does what the shell
// can observe of a browser: it asks the serve handler for every page it
// navigates to, and delivers page messages that a test writes into a file.
// Everything it is told and answers goes as JSON lines into a journal.
//   VORLIX_FAKE_WEBVIEW_JOURNAL  the journal file (appended)
//   VORLIX_FAKE_WEBVIEW_INBOX    lines {"page":"index.html","message":"…",
//                                "source":"…"}, {"page":…,"navigate":"…"} (the
//                                page navigates), {"page":…,"close":true} or
//                                {"page":…,"minimize":true} (the user closes or
//                                minimises the window), {"page":…,"fail":KIND}
//                                (a process of the engine fails; KIND is
//                                "renderer", "unresponsive" or "browser"); a view
//                                reads the lines written after it was made
// It also journals the items of any popup menu of the process while open.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json_text.h"
#include "shell/page_link/page_origin.h"
#include "shell/win32/command_line.h"
#include "shell/win32/web_view_factory.h"
#include "shell/win32/window_owner.h"

namespace vorlix {

namespace {

constexpr wchar_t kViewClass[] = L"VorlixFakeWebView";
constexpr UINT_PTR kInboxTimer = 1;

class Journal {
 public:
  static Journal& get() {
    static Journal journal;
    return journal;
  }
  void write(Json record) {
    if (path_.empty()) return;
    record["thread"] = GetCurrentThreadId();
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    record["ms"] = ticks / 10'000 - 11'644'473'600'000;  // Unix time in milliseconds
    const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    if (FILE* file = _wfopen(path_.c_str(), L"ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }

 private:
  Journal() {
    if (const wchar_t* path = _wgetenv(L"VORLIX_FAKE_WEBVIEW_JOURNAL")) path_ = path;
  }
  std::wstring path_;
  std::mutex mutex_;
};

// Journals the items of each popup menu of this process once it is open:
// text, whether it is greyed or a separator, and where it stands on screen.
void watch_menus() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  std::thread([] {
    HWND journaled = nullptr;
    for (;;) {
      Sleep(100);
      HWND open = nullptr;
      for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
           menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(menu, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(menu)) open = menu;
      }
      if (open == nullptr || open == journaled) {
        journaled = open;
        continue;
      }
      DWORD_PTR result = 0;
      if (!SendMessageTimeoutW(open, MN_GETHMENU, 0, 0, SMTO_NORMAL, 1000, &result) ||
          result == 0) {
        continue;
      }
      const auto menu = reinterpret_cast<HMENU>(result);
      Json items = Json::array();
      for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
        RECT rect{};
        GetMenuItemRect(open, menu, static_cast<UINT>(i), &rect);
        items.push_back({{"text", lossy_utf8(text)},
                         {"separator", (state & MF_SEPARATOR) != 0},
                         {"grayed", (state & (MF_GRAYED | MF_DISABLED)) != 0},
                         {"rect", {rect.left, rect.top, rect.right, rect.bottom}}});
      }
      Journal::get().write({{"event", "menu"}, {"items", items}});
      journaled = open;
    }
  }).detach();
}

std::optional<ProcessLoss> process_loss(const std::string& kind) {
  if (kind == "renderer") return ProcessLoss::renderer_exited;
  if (kind == "unresponsive") return ProcessLoss::renderer_unresponsive;
  if (kind == "browser") return ProcessLoss::browser_exited;
  return std::nullopt;
}

class FakeWebView final : public WebView {
 public:
  explicit FakeWebView(const WebViewSpec& spec) : events_(spec.events), id_(next_id()) {
    hwnd_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, spec.parent,
                            nullptr, GetModuleHandleW(nullptr), this);
    Json background = nullptr;
    if (spec.background) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", spec.background->r, spec.background->g,
                    spec.background->b);
      background = hex;
    }
    journal({{"event", "created"},
             {"browser_args", spec.browser_args},
             {"take_focus", spec.take_focus},
             {"new_engine", spec.new_engine},
             {"background", background}});
    if (const wchar_t* inbox = _wgetenv(L"VORLIX_FAKE_WEBVIEW_INBOX")) inbox_ = inbox;
    if (!inbox_.empty()) {
      std::error_code error;
      const auto size = std::filesystem::file_size(std::filesystem::path(inbox_), error);
      if (!error) inbox_offset_ = static_cast<std::size_t>(size);
    }
    if (!inbox_.empty()) SetTimer(hwnd_, kInboxTimer, 50, nullptr);
    watch_menus();
  }
  ~FakeWebView() override {
    journal({{"event", "destroyed"}});
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  bool ok() const { return hwnd_ != nullptr; }

  void add_init_script(const std::string& script) override {
    journal({{"event", "init_script"}, {"script", script}});
  }
  void navigate(const std::string& url) override { load(url, "navigate"); }
  void eval_script(const std::string& script) override {
    // Frames come many times a second: keep their start and their size.
    constexpr std::size_t kKept = 2000;
    journal({{"event", "eval"}, {"script", script.substr(0, kKept)}, {"length", script.size()}});
  }
  void post_message(const std::string& json) override {
    journal({{"event", "post"}, {"json", json}});
  }
  void set_bounds(const RECT& bounds) override {
    journal(
        {{"event", "bounds"}, {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    if (hwnd_ != nullptr) {
      MoveWindow(hwnd_, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, FALSE);
    }
  }
  void set_visible(bool visible) override {
    journal({{"event", "visible"}, {"visible", visible}});
    if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
  }
  void notify_parent_moved() override { journal({{"event", "parent_moved"}}); }
  void move_focus_in() override {
    journal({{"event", "focus"}});
    if (hwnd_ != nullptr) SetFocus(hwnd_);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    auto* view = window_owner<FakeWebView>(hwnd, message, l);
    if (message == WM_TIMER && w == kInboxTimer && view != nullptr) {
      view->journal_window();
      view->read_inbox();
      return 0;
    }
    if (message == WM_DESTROY && view != nullptr) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      view->hwnd_ = nullptr;
    }
    return DefWindowProcW(hwnd, message, w, l);
  }

 private:
  static int next_id() {
    static int id = 0;
    return ++id;
  }
  void journal(Json record) {
    record["view"] = id_;
    record["page"] = page_;
    Journal::get().write(std::move(record));
  }

  // What a browser does with a main-frame navigation: ask the filter, then
  // fetch the document from the program when it is one of its own pages.
  void load(const std::string& url, const char* how) {
    const bool allowed = !events_.allow_navigation || events_.allow_navigation(url);
    if (page_.empty()) {
      const auto parts = parse_url(url);
      page_ = parts ? parts->path.substr(parts->path.find_last_of('/') + 1) : url;
    }
    journal({{"event", how}, {"url", url}, {"allowed", allowed}});
    if (!allowed) return;
    url_ = url;
    if (events_.serve && is_own_page(url)) {
      const WebResponse response = events_.serve(url);
      std::string type;
      for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") type = value;
      }
      journal({{"event", "served"},
               {"url", url},
               {"status", response.status},
               {"content_type", type},
               {"bytes", response.body.size()}});
    }
  }

  // The state of the window the view lives in, whenever it changes: what the
  // X side of wine cannot show (an off-screen window is never mapped there).
  void journal_window() {
    const HWND parent = GetParent(hwnd_);
    RECT rect{};
    GetWindowRect(parent, &rect);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(parent, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(parent, GWL_EXSTYLE));
    Json state = {{"visible", IsWindowVisible(parent) != FALSE},
                  {"minimized", IsIconic(parent) != FALSE},
                  {"foreground", GetForegroundWindow() == parent},
                  {"rect", {rect.left, rect.top, rect.right, rect.bottom}},
                  {"caption", (style & WS_CAPTION) == WS_CAPTION},
                  {"resizable", (style & WS_THICKFRAME) != 0},
                  {"maximizable", (style & WS_MAXIMIZEBOX) != 0},
                  {"toolwindow", (ex_style & WS_EX_TOOLWINDOW) != 0},
                  {"noactivate", (ex_style & WS_EX_NOACTIVATE) != 0}};
    if (state == window_state_) return;
    window_state_ = state;
    state["event"] = "window";
    journal(std::move(state));
  }

  void read_inbox() {
    std::ifstream in(std::filesystem::path(inbox_), std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(inbox_offset_));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      inbox_offset_ += line.size() + 1;
      const Json entry = Json::parse(line, nullptr, false);
      if (entry.is_discarded() || !entry.is_object() || entry.value("page", "") != page_) continue;
      if (entry.value("close", false)) {
        // As the user's close button or Alt+F4 would.
        PostMessageW(GetParent(hwnd_), WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (entry.value("minimize", false)) {
        PostMessageW(GetParent(hwnd_), WM_SYSCOMMAND, SC_MINIMIZE, 0);
      } else if (const auto loss = process_loss(entry.value("fail", ""));
                 loss && events_.on_process_failed) {
        journal({{"event", "failed"}, {"kind", entry["fail"]}});
        // The handler may destroy this view: nothing of it is used after.
        const auto report = events_.on_process_failed;
        report(*loss);
        return;
      } else if (entry.contains("navigate") && entry["navigate"].is_string()) {
        load(entry["navigate"].get<std::string>(), "page_navigation");
      } else if (entry.contains("message") && entry["message"].is_string() && events_.on_message) {
        const std::string source = entry.value("source", url_);
        // The handler may destroy this view: nothing of it is used after.
        const std::string message = entry["message"].get<std::string>();
        journal({{"event", "message"}, {"source", source}, {"message", message}});
        events_.on_message(source, message);
        return;
      }
    }
  }

  WebViewEvents events_;
  int id_;
  HWND hwnd_ = nullptr;
  std::string page_;  // the file name of the first page, which the inbox addresses
  std::string url_;
  std::wstring inbox_;
  std::size_t inbox_offset_ = 0;
  Json window_state_;
};

}  // namespace

WebViewFactory make_web_view_factory() {
  WNDCLASSEXW view_class{};
  view_class.cbSize = sizeof view_class;
  view_class.lpfnWndProc = FakeWebView::window_proc;
  view_class.hInstance = GetModuleHandleW(nullptr);
  view_class.lpszClassName = kViewClass;
  RegisterClassExW(&view_class);
  return [](const WebViewSpec& spec) {
    auto view = std::make_unique<FakeWebView>(spec);
    if (!view->ok()) return WebViewBuild{nullptr, "the fake web view cannot be created"};
    return WebViewBuild{std::move(view), {}};
  };
}

}  // namespace vorlix
