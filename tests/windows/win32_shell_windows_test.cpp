// The shell's windows with a web view that records what it is told: their
// size at the monitor's scale, a build that the user's quit overtakes, lost
// engine processes, and views that follow their window's visibility.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop.h"
#include "shell/page_link/page_origin.h"
#include "shell/win32/dpi_awareness.h"
#include "shell/win32/win32_shell.h"

namespace vorlix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What one view was told, in order, and what it was built with.
struct ViewRecord {
  std::string page;  // of the window it was built for
  // Copied from the spec: whether the shell asked this view to start a new engine rather than join
  // the running one.
  bool new_engine = false;
  // The callbacks the shell gave the view; a test calls on_process_failed through them to play the
  // engine reporting a loss.
  WebViewEvents events;
  // One short text per call the shell made, in order, such as "navigate <url>" or "bounds
  // 460x760".
  std::vector<std::string> calls;
  // Set by RecordingView's destructor, so a test that still holds the record can tell that the
  // shell let go of the view.
  bool destroyed = false;
  // Runs as the view takes the focus, which leaves its window at once.
  std::function<void()> on_focus_in;

  // Only the calls that start with one of the prefixes.
  std::vector<std::string> only(std::initializer_list<std::string_view> prefixes) const {
    // Keeps the calls in their order; the break makes a call that matches several prefixes appear
    // only once.
    std::vector<std::string> kept;
    for (const std::string& call : calls) {
      for (std::string_view prefix : prefixes) {
        if (call.starts_with(prefix)) {
          kept.push_back(call);
          break;
        }
      }
    }
    return kept;
  }
};

// A view that only writes what it is told into its ViewRecord; the record is shared, so it
// outlives the view, which the shell owns and may destroy at any time.
class RecordingView final : public WebView {
 public:
  explicit RecordingView(std::shared_ptr<ViewRecord> record) : record_(std::move(record)) {}
  ~RecordingView() override { record_->destroyed = true; }
  void add_init_script(const std::string&) override { record_->calls.push_back("init_script"); }
  void navigate(const std::string& url) override { record_->calls.push_back("navigate " + url); }
  void eval_script(const std::string& script) override {
    record_->calls.push_back("eval " + script);
  }
  void post_message(const std::string&) override { record_->calls.push_back("post"); }
  void set_bounds(const RECT& r) override {
    record_->calls.push_back("bounds " + std::to_string(r.right - r.left) + "x" +
                             std::to_string(r.bottom - r.top));
  }
  void set_visible(bool visible) override {
    record_->calls.push_back(visible ? "visible 1" : "visible 0");
  }
  void notify_parent_moved() override { record_->calls.push_back("parent_moved"); }
  void move_focus_in() override {
    record_->calls.push_back("focus");
    // A copy: the view may be gone when it returns.
    if (const auto focused_in = record_->on_focus_in) focused_in();
  }

 private:
  std::shared_ptr<ViewRecord> record_;
};

// Reads at most 63 characters and casts each wide character to a char, which keeps only ASCII
// titles intact; the factory names each view's page by its parent window's title, which the
// options set to the page name.
std::string title_of(HWND hwnd) {
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 63);
  return std::string(title, title + wcslen(title));  // the tests' titles are ASCII
}

// The outer rectangle in screen coordinates, frame included; all zero if the call fails.
RECT rect_of(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// Edges are inclusive, so a window flush with the work area counts as within it.
bool within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Title and page are both "index.html", which is how hwnd() and view_of find this window and its
// view; it is neither resizable nor maximizable, which is the kind of window the shell keeps
// fitting to its monitor.
WindowOptions settings_window(bool visible) {
  WindowOptions o;
  o.label = "main";
  o.page = "index.html";
  o.title = "index.html";
  o.width = 460;
  o.height = 760;
  o.visible = visible;
  o.resizable = false;
  o.maximizable = false;
  return o;
}

// The position is in logical units: at 144 dpi it becomes -48000 physical, which the shell must
// clamp, as the host window test checks; being unattended, its page is reloaded even when its
// renderer only hangs.
WindowOptions host_window() {
  WindowOptions o;
  o.label = "host";
  o.page = "host.html";
  o.title = "host.html";
  o.width = 64;
  o.height = 64;
  o.position = std::pair{-32000.0, -32000.0};
  o.focused = false;
  o.decorations = false;
  o.skip_taskbar = true;
  o.resizable = false;
  o.unattended = true;
  o.init_scripts = {"window.bridge = 1;"};
  return o;
}

// Scales and monitors for the shell to size its windows by, chosen by the
// test. The frame is the one the system draws here, whatever the scale.
UINT system_dpi = 96;
// Read by the test's DPI calls below at each call, so a test can change the scale between
// messages, as the WM_DPICHANGED tests do.
UINT window_dpi = 96;
// Must hold at least one area, since stand_in_work_area dereferences what max_element returns.
std::vector<RECT> work_areas;  // one for each monitor
// Answered by stand_in_awareness; with this second kind the shell is expected not to ask for
// non-client scaling.
DPI_AWARENESS_CONTEXT awareness = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
struct NonClientScaled {
  HWND hwnd;
  std::string title;  // at the time
};
// Filled by stand_in_enable_non_client_scaling; the title is copied at the call so a test can tell
// at which point of the window's creation it came.
std::vector<NonClientScaled> non_client_scaled;
UINT WINAPI stand_in_system_dpi() { return system_dpi; }
UINT WINAPI stand_in_window_dpi(HWND) { return window_dpi; }
// Drops the dpi argument, so the frame equals what with_frame computes and tests can subtract one
// from the other.
BOOL WINAPI stand_in_adjust(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT) {
  return AdjustWindowRectEx(rect, style, menu, ex_style);
}
// The work area of the monitor the window overlaps most, else of the nearest
// one, as MonitorFromRect chooses.
RECT stand_in_work_area(const RECT& window) {
  // Overlap area when the rectangles intersect, else minus the squared gap, so any overlap beats
  // any gap: a 100-row window overlapping an area by 40 columns scores 4000, while one 3 columns
  // beside and 4 rows above an area scores -25.
  const auto closeness = [&](const RECT& area) -> long long {
    RECT common{};
    if (IntersectRect(&common, &window, &area)) {
      return static_cast<long long>(common.right - common.left) * (common.bottom - common.top);
    }
    const long long dx = std::max({0L, area.left - window.right, window.left - area.right});
    const long long dy = std::max({0L, area.top - window.bottom, window.top - area.bottom});
    return -(dx * dx + dy * dy);
  };
  // Ties go to the earlier work area, since max_element keeps the first of equal elements.
  return *std::max_element(work_areas.begin(), work_areas.end(), [&](const RECT& a, const RECT& b) {
    return closeness(a) < closeness(b);
  });
}
DPI_AWARENESS_CONTEXT WINAPI stand_in_awareness() { return awareness; }
// Windows honours it only in WM_NCCREATE, whose default handling gives the
// window its title.
BOOL WINAPI stand_in_enable_non_client_scaling(HWND hwnd) {
  // Records the window and reports success; nothing is scaled.
  non_client_scaled.push_back({hwnd, title_of(hwnd)});
  return TRUE;
}

// A frame that grows with the scale as the system's does: 3 at the sides and
// the bottom, 28 at the top (title bar and border), in logical units.
BOOL WINAPI scaled_frame(RECT* rect, DWORD, BOOL, DWORD, UINT dpi) {
  // At 144 dpi the 28-row top becomes 42 rows; the 150 % case below expects 1020 − 973 = 47 rows
  // of frame in all, so the 3-row bottom comes to 5.
  rect->left -= to_physical(3, dpi);
  rect->right += to_physical(3, dpi);
  rect->top -= to_physical(28, dpi);
  rect->bottom += to_physical(3, dpi);
  return TRUE;
}

// The outer size for a client size under the window's current styles, without any dpi; with 0 × 0
// it gives the frame alone, which the tests subtract from a work area's height.
SIZE with_frame(HWND hwnd, int client_width, int client_height) {
  RECT rect{0, 0, client_width, client_height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Counts the moves and size changes asked of a window, whether or not the
// system carries them out: wine keeps a minimised window where it is.
class PlacementsAsked {
 public:
  // The hook only sees messages sent to windows of the calling thread.
  explicit PlacementsAsked(HWND hwnd)
      : hook_(SetWindowsHookExW(WH_CALLWNDPROC, heard, nullptr, GetCurrentThreadId())) {
    watched_ = hwnd;
    asked_ = 0;
  }
  ~PlacementsAsked() { UnhookWindowsHookEx(hook_); }
  PlacementsAsked(const PlacementsAsked&) = delete;
  // A copy would unhook the same hook a second time.
  PlacementsAsked& operator=(const PlacementsAsked&) = delete;
  int asked() const { return asked_; }

 private:
  // A hook procedure gets no context, so the watched window and the count are static: one instance
  // at a time, each constructor resetting them.
  static LRESULT CALLBACK heard(int code, WPARAM w, LPARAM l) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(l);
    if (code == HC_ACTION && sent->hwnd == watched_ && sent->message == WM_WINDOWPOSCHANGING) {
      const auto flags = reinterpret_cast<const WINDOWPOS*>(sent->lParam)->flags;
      // Counted unless both SWP_NOMOVE and SWP_NOSIZE are set; with only SWP_NOSIZE, for example,
      // the window is asked to move.
      if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) ++asked_;
    }
    return CallNextHookEx(nullptr, code, w, l);
  }
  static inline HWND watched_ = nullptr;
  static inline int asked_ = 0;
  HHOOK hook_;
};

class ShellWindows : public ::testing::Test {
 protected:
  // The globals outlive each test, so they go back to one 2880 × 1620 monitor at 96 dpi and the
  // second kind of per-monitor awareness.
  ShellWindows() {
    system_dpi = 96;
    window_dpi = 96;
    work_areas = {RECT{0, 0, 2880, 1620}};
    awareness = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    non_client_scaled.clear();
  }
  // Runs the loop for 50 ms while the shell still exists, since shell_ is destroyed only after
  // this body.
  ~ShellWindows() override { testing::pump_for(std::chrono::milliseconds(50)); }

  // Made on first use, so that a test can set the scales first.
  Win32Shell& shell() {
    if (!shell_) {
      // Without stand_in_dpi the calls stay as DpiCalls defaults them.
      DpiCalls dpi;
      if (stand_in_dpi) {
        dpi.for_system = stand_in_system_dpi;
        dpi.for_window = stand_in_window_dpi;
        dpi.adjust_frame = stand_in_adjust;
        dpi.work_area = stand_in_work_area;
        dpi.awareness = stand_in_awareness;
        dpi.enable_non_client_scaling = stand_in_enable_non_client_scaling;
      }
      auto factory = [this](const WebViewSpec& spec) {
        auto record = std::make_shared<ViewRecord>();
        record->page = title_of(spec.parent);
        record->new_engine = spec.new_engine;
        record->events = spec.events;
        views.push_back(record);
        // during_build runs before the view is returned, while the shell waits for it, so it can
        // play something arriving in the middle of a build.
        if (during_build) during_build(*record);
        // A refusal returns no view and the error text; its record is already in views, so it
        // still counts toward settle.
        if (refuse_new_engine && spec.new_engine) {
          return WebViewBuild{nullptr, "the environment cannot be created: 0x80070005"};
        }
        return WebViewBuild{std::make_unique<RecordingView>(record), {}};
      };
      AppContext context{"Vorlix Remote", "0",         "vorlix-test", {"main", "host"}, "vorlix",
                         AssetTable({}),  std::nullopt};
      shell_ = std::make_unique<Win32Shell>(std::move(context), InvokeHandler{}, factory, nullptr,
                                            SecondInstanceHandler{}, dpi);
      EXPECT_EQ(shell_->start(), std::nullopt);
      // The reason is recorded, and the returned text is what the windows then show in place of
      // their pages, as notice() reads back.
      shell_->on_views_failed([this](std::string_view why) {
        views_failed.emplace_back(why);
        return "Verbindung konnte nicht starten: " + std::string(why);
      });
    }
    return *shell_;
  }
  void build_both(bool settings_visible) {
    ASSERT_EQ(shell().build_window(settings_window(settings_visible)), std::nullopt);
    ASSERT_EQ(shell().build_window(host_window()), std::nullopt);
    // Counts every lost page of the host only; the settings window gets no such handler here.
    shell().on_window_event("host", [this](WindowEvent event) {
      if (event == WindowEvent::render_process_gone) ++host_pages_lost;
      return false;
    });
  }
  HWND hwnd(const char* title) {
    // Windows are told apart by title, which each test's options set equal to the page name.
    return FindWindowW(L"VorlixRemoteWindow", std::wstring(title, title + strlen(title)).c_str());
  }
  // The newest view of the page.
  std::shared_ptr<ViewRecord> view_of(const std::string& page) {
    // Searching from the back gives the latest record, since a rebuild adds new records for the
    // same page.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
      if ((*it)->page == page) return *it;
    }
    return nullptr;
  }
  // Runs the loop until that many views were built, and a little longer, in
  // which no further one may come.
  bool settle(std::size_t built) {
    // False if the count is never reached; after it, 100 more ms must bring no further view, so
    // too many builds fail as well.
    if (!testing::pump_until([&] { return views.size() >= built; })) return false;
    testing::pump_for(std::chrono::milliseconds(100));
    return views.size() == built;
  }

  // The text that stands in the window in place of its page, if any.
  std::optional<std::string> notice(const char* title) {
    // Only a visible STATIC child counts; the first one found is read, at most 511 characters.
    const HWND text = FindWindowExW(hwnd(title), nullptr, L"STATIC", nullptr);
    if (text == nullptr || !(GetWindowLongPtrW(text, GWL_STYLE) & WS_VISIBLE)) return std::nullopt;
    wchar_t buffer[512] = {};
    GetWindowTextW(text, buffer, 511);
    return std::string(buffer, buffer + wcslen(buffer));  // ASCII here
  }

  // Read only when shell() first builds the shell, so a test must set it before that.
  bool stand_in_dpi = false;
  // Read at each build, so a test can set it after the first windows are built.
  bool refuse_new_engine = false;
  std::vector<std::string> views_failed;
  std::vector<std::shared_ptr<ViewRecord>> views;
  // Runs inside the factory for each view built, before the view is handed back.
  std::function<void(ViewRecord&)> during_build;
  int host_pages_lost = 0;

 private:
  std::unique_ptr<Win32Shell> shell_;
};

// to_physical scales logical units by dpi / 96: 460 at 120 is 575, at 168 is 805; fixed_position
// scales the point the same way and clamps it to the 16-bit range of window message coordinates,
// so -32000 at 120, which is -40000, becomes -32768.
TEST(WindowMetrics, LogicalSizesAndPositionsBecomePhysicalPixelsWithin16Bits) {
  struct Case {
    UINT dpi;
    int width, height;  // of 460 × 760
    POINT at;           // of -32000, -32000 for a 96 × 96 frame
  };
  for (const Case& c :
       {Case{96, 460, 760, {-32000, -32000}}, Case{120, 575, 950, {-32768, -32768}},
        Case{144, 690, 1140, {-32768, -32768}}, Case{168, 805, 1330, {-32768, -32768}}}) {
    EXPECT_EQ(to_physical(460, c.dpi), c.width) << c.dpi;
    EXPECT_EQ(to_physical(760, c.dpi), c.height) << c.dpi;
    const POINT at = fixed_position({-32000, -32000}, SIZE{96, 96}, c.dpi);
    EXPECT_EQ(at.x, c.at.x) << c.dpi;
    EXPECT_EQ(at.y, c.at.y) << c.dpi;
  }
  // The far edge stays inside too.
  const POINT edge = fixed_position({40000, 100}, SIZE{200, 50}, 96);
  // Clamped so that the right edge, 40000 + 200 at 96 dpi, stays at 32767: x = 32767 − 200.
  EXPECT_EQ(edge.x, 32767 - 200);
  EXPECT_EQ(edge.y, 100);
}

// fitted_window places a 460 × 760 logical client with scaled_frame's frame. Traced for 150 %: 690
// × 1140 plus 47 rows of frame is 1187, over the 1020-row work area, so the client gets 973 rows
// and the top moves from 100 to 0. In the last case, 466 columns from 3000 would pass 3286, so the
// left becomes 2820, and the 728 rows fill the area from 40.
TEST(WindowMetrics, TheWindowIsMadeShorterWhereItsFrameWouldNotFitTheWorkAreaAndStandsWithinIt) {
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  DpiCalls calls;
  calls.adjust_frame = scaled_frame;
  struct Case {
    const char* monitor;
    RECT work;
    UINT dpi;
    POINT at;
    SIZE client;
    POINT placed;
  };
  for (const Case& c : {
           Case{"1920 x 1080 at 100 %", {0, 0, 1920, 1040}, 96, {100, 100}, {460, 760}, {100, 100}},
           Case{"1920 x 1080 at 150 %", {0, 0, 1920, 1020}, 144, {100, 100}, {690, 973}, {100, 0}},
           Case{"1366 x 768 at 100 %", {0, 0, 1366, 728}, 96, {200, 50}, {460, 697}, {200, 0}},
           Case{"2880 x 1620 at 150 %", {0, 0, 2880, 1560}, 144, {10, 10}, {690, 1140}, {10, 10}},
           Case{"1366 x 768 right of it, taskbar on top",
                {1920, 40, 3286, 768},
                96,
                {3000, 300},
                {460, 697},
                {2820, 40}},
       }) {
    const RECT rect = fitted_window(460, 760, kStyle, 0, c.dpi, c.at, c.work, calls);
    // The client is recovered by taking scaled_frame's margins off again.
    RECT client = rect;
    client.left += to_physical(3, c.dpi);
    client.right -= to_physical(3, c.dpi);
    client.top += to_physical(28, c.dpi);
    client.bottom -= to_physical(3, c.dpi);
    EXPECT_EQ(client.right - client.left, c.client.cx) << c.monitor;
    EXPECT_EQ(client.bottom - client.top, c.client.cy) << c.monitor;
    EXPECT_EQ(rect.left, c.placed.x) << c.monitor;
    EXPECT_EQ(rect.top, c.placed.y) << c.monitor;
    EXPECT_TRUE(rect.left >= c.work.left && rect.top >= c.work.top && rect.right <= c.work.right &&
                rect.bottom <= c.work.bottom)
        << c.monitor << ": the whole window, title bar included, within the work area";
  }
}

// At 150 % a 1140-row client cannot fit in 1020 rows, so it gets what is left after the frame,
// which with_frame of 0 × 0 gives.
TEST_F(ShellWindows, TheSettingsWindowFitsTheWorkAreaOfItsMonitorWhereverItGoes) {
  stand_in_dpi = true;
  system_dpi = 144;
  window_dpi = 144;
  const RECT at_150{0, 0, 1920, 1020};    // 1920 x 1080 at 150 %, above the taskbar
  const RECT roomy{1920, 0, 3840, 1040};  // 1920 x 1080 at 100 %, to its right
  const RECT small{-1366, 0, 0, 728};     // 1366 x 768 at 100 %, to its left
  work_areas = {at_150, roomy, small};
  ASSERT_EQ(shell().build_window(settings_window(false)), std::nullopt);
  const HWND main = hwnd("index.html");
  const auto client = [&] {
    RECT rect{};
    GetClientRect(main, &rect);
    return std::to_string(rect.right) + "x" + std::to_string(rect.bottom);
  };
  const int frame_height = with_frame(main, 0, 0).cy;
  EXPECT_EQ(client(), "690x" + std::to_string(1020 - frame_height));
  EXPECT_TRUE(within(rect_of(main), at_150));
  EXPECT_EQ(view_of("index.html")->only({"bounds"}).back(), "bounds " + client())
      << "the view fills the client area";
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX));

  // Moved to a monitor at 100 % with room for it: the whole logical size.
  window_dpi = 96;
  // The suggested rectangle is larger than needed; the client still ends at 460 × 760 and the
  // window within the roomy area.
  RECT suggested{2000, 100, 2000 + 700, 100 + 1000};
  SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(client(), "460x760");
  EXPECT_TRUE(within(rect_of(main), roomy));

  // Dragged onto the smaller monitor, near its bottom: shorter at once, under
  // the pointer, and within its work area once let go.
  SendMessageW(main, WM_ENTERSIZEMOVE, 0, 0);
  // Inside WM_ENTERSIZEMOVE the client is shortened at once, but the top stays at 500, where the
  // pointer put it, even though the window then reaches past the 728-row area.
  SetWindowPos(main, nullptr, -1000, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(client(), "460x" + std::to_string(728 - frame_height));
  EXPECT_EQ(view_of("index.html")->only({"bounds"}).back(), "bounds " + client());
  EXPECT_EQ(rect_of(main).top, 500);
  // On letting go the window is moved within the small area; its 466 columns from -1000 already
  // fit, so only the top moves.
  SendMessageW(main, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_TRUE(within(rect_of(main), small));
  EXPECT_EQ(rect_of(main).left, -1000) << "moved no further than it needs";
}

// Each case builds the window on the large monitor, makes one change and expects the whole window
// within ends_within, the client 460 logical units wide and as tall as fits; the window is
// destroyed after each case.
TEST_F(ShellWindows, TheSettingsWindowFitsAgainWheneverItsScreenOrItsPlaceChanges) {
  stand_in_dpi = true;
  const RECT large{0, 0, 1920, 1040};      // 1920 x 1080 at 100 %, above the taskbar
  const RECT small{-1366, 0, 0, 728};      // 1366 x 768 at 100 %, to its left
  const RECT at_150{1920, 0, 3840, 1020};  // 1920 x 1080 at 150 %, to its right
  const RECT undocked{0, 0, 1366, 728};    // the large monitor becomes a laptop's panel
  // Both messages the system sends when the resolution changes under the window.
  const auto screen_changed = [](HWND main) {
    SendMessageW(main, WM_DISPLAYCHANGE, 32, MAKELPARAM(1366, 768));
    SendMessageW(main, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  };
  // Everything a window that is not to move or change size may be sent.
  const auto changes_left_alone = [&](HWND main) {
    // Both checks are needed: an unchanged rectangle alone would miss a move that was asked of a
    // minimised window but not carried out.
    const RECT before = rect_of(main);
    const PlacementsAsked placements(main);
    work_areas[0] = undocked;
    screen_changed(main);
    // The scale goes to 144 and back to 96, each with its WM_DPICHANGED, so the window ends at the
    // scale it started with.
    window_dpi = 144;
    RECT suggested{100, 100, 100 + 700, 100 + 1000};
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    window_dpi = 96;
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    SendMessageW(main, WM_ENTERSIZEMOVE, 0, 0);
    SendMessageW(main, WM_EXITSIZEMOVE, 0, 0);
    const RECT after = rect_of(main);
    EXPECT_TRUE(EqualRect(&before, &after)) << "moved or resized";
    EXPECT_EQ(placements.asked(), 0) << "asked to move or change size";
  };
  struct Case {
    const char* name;
    bool shown;  // when built on the large monitor
    std::function<void(HWND)> change;
    RECT ends_within;
    UINT dpi;
  };
  // In the first case 700 rows leave less than 760 plus the frame, so the client is cut to 700
  // minus the frame.
  const std::vector<Case> cases = {
      {"the taskbar is made taller while the window is shown", true,
       [](HWND main) {
         work_areas[0].bottom = 700;
         SendMessageW(main, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
       },
       RECT{0, 0, 1920, 700}, 96},
      {"the screen is made smaller while the window is shown", true,
       [&](HWND main) {
         work_areas[0] = undocked;
         SendMessageW(main, WM_DISPLAYCHANGE, 32, MAKELPARAM(1366, 768));
       },
       undocked, 96},
      {"the screen is made smaller while the window is hidden, then it is shown", false,
       [&](HWND main) {
         // While hidden the change only updates the work area; fitting happens when show_window
         // shows it.
         work_areas[0] = undocked;
         screen_changed(main);
         ASSERT_TRUE(shell().show_window("main"));
       },
       undocked, 96},
      {"the system moves it onto a shorter monitor", true,
       [](HWND main) {
         SetWindowPos(main, nullptr, -1000, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       },
       small, 96},
      {"a monitor of another scale during a drag", true,
       [](HWND main) {
         // A drag onto the 150 % monitor: the height is fitted to its 1020 rows at once, but the
         // top stays at 300 until the drag ends.
         SendMessageW(main, WM_ENTERSIZEMOVE, 0, 0);
         window_dpi = 144;
         RECT suggested{2000, 300, 2000 + 700, 300 + 1000};
         SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144),
                      reinterpret_cast<LPARAM>(&suggested));
         const RECT now = rect_of(main);
         EXPECT_EQ(now.left, 2000);
         EXPECT_EQ(now.top, 300) << "it stays under the pointer while dragged";
         EXPECT_EQ(now.bottom - now.top, 1020) << "as tall as the work area";
         SendMessageW(main, WM_EXITSIZEMOVE, 0, 0);
       },
       at_150, 144},
      {"changes while minimised, then restored", true,
       [&](HWND main) {
         // Changes made while minimised leave the window alone, and unminimize_window then fits it
         // to the undocked panel.
         ShowWindow(main, SW_MINIMIZE);
         changes_left_alone(main);
         EXPECT_TRUE(IsIconic(main));
         ASSERT_TRUE(shell().unminimize_window("main"));
       },
       undocked, 96},
      {"changes while maximised, then restored", true,
       [&](HWND main) {
         ShowWindow(main, SW_MAXIMIZE);
         changes_left_alone(main);
         EXPECT_TRUE(IsZoomed(main));
         ShowWindow(main, SW_RESTORE);
       },
       undocked, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, since some cases change the large monitor's area.
    work_areas = {large, small, at_150};
    window_dpi = 96;
    ASSERT_EQ(shell().build_window(settings_window(c.shown)), std::nullopt);
    const HWND main = hwnd("index.html");
    c.change(main);

    EXPECT_TRUE(within(rect_of(main), c.ends_within)) << "the whole window in the work area";
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, to_physical(460, c.dpi));
    EXPECT_EQ(client.bottom,
              std::min<LONG>(to_physical(760, c.dpi),
                             c.ends_within.bottom - c.ends_within.top - with_frame(main, 0, 0).cy))
        << "as tall as fits";
    EXPECT_EQ(view_of("index.html")->only({"bounds"}).back(),
              "bounds " + std::to_string(client.right) + "x" + std::to_string(client.bottom))
        << "the view fills the client area";
    shell().destroy_window("main");
  }
}

// With resizable set, neither the end of a move nor a work-area change shortens the 760-row client
// on a 728-row area, nor moves it from 300.
TEST_F(ShellWindows, AResizableWindowIsLeftToTheUser) {
  stand_in_dpi = true;
  work_areas = {RECT{0, 0, 1366, 728}};
  WindowOptions options = settings_window(true);
  options.resizable = true;
  ASSERT_EQ(shell().build_window(options), std::nullopt);
  const HWND main = hwnd("index.html");
  SetWindowPos(main, nullptr, 100, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(main, WM_EXITSIZEMOVE, 0, 0);
  SendMessageW(main, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  RECT client{};
  GetClientRect(main, &client);
  EXPECT_EQ(client.bottom, 760);
  EXPECT_EQ(rect_of(main).top, 300);
}

// Each case arms a handler that destroys main on the first event after the action; the ended
// window must reach its handler no more, and in the close case the replacement the handler builds
// must survive the rest of the message handling.
TEST_F(ShellWindows, AWindowEndedByItsOwnHandlerIsNotUsedAfterwards) {
  stand_in_dpi = true;
  struct Ending {
    bool armed = false;
    bool ended = false;
    bool replace = false;  // the handler builds another window of the label in its place
    // Events heard after the window was ended; must stay 0.
    int heard_afterwards = 0;
  };
  struct Case {
    const char* name;
    bool replace;
    std::function<void(HWND, Ending&)> act;
  };
  const std::vector<Case> cases = {
      // The default handling of WM_WINDOWPOSCHANGED sends WM_MOVE.
      {"moved", false,
       [](HWND main, Ending& ending) {
         ending.armed = true;
         SetWindowPos(main, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       }},
      {"rescaled", false,
       [](HWND main, Ending& ending) {
         ending.armed = true;
         RECT suggested{40, 50, 40 + 500, 50 + 800};
         SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(96, 96),
                      reinterpret_cast<LPARAM>(&suggested));
       }},
      {"asked to close", true,
       [](HWND main, Ending& ending) {
         ending.armed = true;
         SendMessageW(main, WM_CLOSE, 0, 0);
       }},
      // The page takes the focus as the window gets it: WM_KILLFOCUS, inside
      // WM_SETFOCUS.
      {"focused", false,
       [this](HWND main, Ending& ending) {
         // Clearing the focus first makes SetFocus(main) a change, so WM_SETFOCUS is sent.
         SetFocus(nullptr);
         view_of("index.html")->on_focus_in = [] { SetFocus(nullptr); };
         ending.armed = true;
         SetFocus(main);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shell().build_window(settings_window(true)), std::nullopt);
    const HWND main = hwnd("index.html");
    Ending ending;
    ending.replace = c.replace;
    // Captures ending by reference; it lives for this iteration only, and the window is destroyed
    // before the next.
    shell().on_window_event("main", [this, &ending](WindowEvent) {
      if (!ending.armed) return false;
      if (ending.ended) {
        ++ending.heard_afterwards;
        return false;
      }
      ending.ended = true;
      shell().destroy_window("main");
      if (ending.replace) {
        EXPECT_EQ(shell().build_window(settings_window(false)), std::nullopt);
      }
      return false;
    });
    c.act(main, ending);
    EXPECT_TRUE(ending.ended);
    EXPECT_EQ(ending.heard_afterwards, 0) << "the ended window's handler was reached through it";
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(shell().has_window("main"), c.replace) << "the window in its place is left alone";
    EXPECT_EQ(hwnd("index.html") != nullptr, c.replace);
    // Removes the replacement, if any, so the next case builds main afresh.
    shell().destroy_window("main");
  }
}

// With the second kind the shell must not ask; with the first it asks once, for the window it
// builds, before WM_NCCREATE's default handling sets the title.
TEST_F(ShellWindows, TheFrameIsScaledOnWindowsWherePerMonitorAwarenessIsOfTheFirstKind) {
  stand_in_dpi = true;
  ASSERT_EQ(shell().build_window(settings_window(false)), std::nullopt);
  EXPECT_THAT(non_client_scaled, IsEmpty()) << "the second kind scales it by itself";
  shell().destroy_window("main");

  awareness = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
  ASSERT_EQ(shell().build_window(settings_window(false)), std::nullopt);
  ASSERT_EQ(non_client_scaled.size(), 1u);
  EXPECT_EQ(non_client_scaled[0].hwnd, hwnd("index.html"));
  EXPECT_EQ(non_client_scaled[0].title, "")
      << "asked in WM_NCCREATE, before the window has a title";
}

// At 120 dpi the 460 × 760 logical client is 575 × 950 physical.
TEST_F(ShellWindows, TheSettingsWindowIsSizedForTheScaleOfItsMonitorAndKeepsItsLogicalSize) {
  stand_in_dpi = true;
  system_dpi = 96;
  window_dpi = 120;  // it opens on a monitor at 125 %
  ASSERT_EQ(shell().build_window(settings_window(false)), std::nullopt);
  const HWND main = hwnd("index.html");
  RECT client{};
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 575);
  EXPECT_EQ(client.bottom, 950);
  EXPECT_EQ(view_of("index.html")->only({"bounds"}).back(), "bounds 575x950")
      << "the view fills the client area, in physical pixels";

  // Moved to a monitor at 150 %: the system asks for the size first, then
  // suggests a rectangle of that size.
  SIZE asked{};
  // WM_GETDPISCALEDSIZE must be answered with TRUE and the outer size for a 690 × 1140 client,
  // which is 460 × 760 at 144 dpi.
  ASSERT_TRUE(SendMessageW(main, WM_GETDPISCALEDSIZE, 144, reinterpret_cast<LPARAM>(&asked)));
  const SIZE at_150 = with_frame(main, 690, 1140);
  EXPECT_EQ(asked.cx, at_150.cx);
  EXPECT_EQ(asked.cy, at_150.cy);
  // (Wine caps a window at the test screen's 1080 rows: moved to 100 %.)
  window_dpi = 96;
  const SIZE at_100 = with_frame(main, 460, 760);
  RECT suggested{120, 40, 120 + at_100.cx, 40 + at_100.cy};
  // The suggested rectangle carries the outer size for 460 × 760 at 96 dpi, and is taken exactly.
  SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(main, &now);
  EXPECT_TRUE(EqualRect(&now, &suggested));
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 460);
  EXPECT_EQ(client.bottom, 760);
}

// 64 logical at 144 dpi is 96 wide; the position -32000 scales to -48000, which is clamped to
// -32768.
TEST_F(ShellWindows, TheHostWindowStaysOffScreenWithinTheCoordinatesOfWindowMessages) {
  stand_in_dpi = true;
  system_dpi = 144;
  window_dpi = 144;
  ASSERT_EQ(shell().build_window(host_window()), std::nullopt);
  const HWND host = hwnd("host.html");
  RECT rect{};
  GetWindowRect(host, &rect);
  EXPECT_EQ(rect.left, -32768);  // -48000 would come back from WM_MOVE as 17536
  EXPECT_EQ(rect.top, -32768);
  EXPECT_EQ(rect.right - rect.left, 96);

  RECT suggested{10, 10, 10 + 128, 10 + 128};
  // At 192 dpi the suggested 128 columns are 64 logical and are taken, but the suggested position
  // is not.
  SendMessageW(host, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(host, &rect);
  EXPECT_EQ(rect.left, -32768) << "a fixed position is kept";
  EXPECT_EQ(rect.right - rect.left, 128);
}

// The host build fails once during_build has destroyed its window: build_window returns an error
// mentioning "closed", the view is destroyed with no call made on it, and the settings window is
// untouched.
TEST_F(ShellWindows, AQuitDuringTheBuildOfAViewLeavesTheWindowUnbuiltAndTheViewClosed) {
  // The tray's quit, arriving in the loop that waits for the engine.
  during_build = [this](ViewRecord& record) {
    if (record.page == "host.html") shell().destroy_window("host");
  };
  ASSERT_EQ(shell().build_window(settings_window(true)), std::nullopt);
  const auto error = shell().build_window(host_window());
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, ::testing::HasSubstr("closed"));
  EXPECT_FALSE(shell().has_window("host"));
  EXPECT_EQ(hwnd("host.html"), nullptr);
  const auto host = view_of("host.html");
  EXPECT_TRUE(host->destroyed);
  EXPECT_THAT(host->calls, IsEmpty()) << "nothing reaches a view whose window is gone";
  EXPECT_FALSE(view_of("index.html")->destroyed);
}

// Built hidden, the settings view is told it is invisible before it navigates; showing,
// minimising, unminimising and hiding then give one visibility call each, in order, while hiding
// and showing the host window gives the settings view none and the host view never gets one.
TEST_F(ShellWindows, TheSettingsViewRestsWhileItsWindowIsUnseenAndTheHostViewNever) {
  build_both(false);  // as under --autostart
  const HWND main = hwnd("index.html");
  const HWND host = hwnd("host.html");
  const auto settings = view_of("index.html");
  // Told before it loads anything.
  EXPECT_THAT(settings->only({"visible", "navigate"}),
              ElementsAre("visible 0", "navigate " + page_address("index.html")));

  ASSERT_TRUE(shell().show_window("main"));
  ShowWindow(main, SW_MINIMIZE);
  ASSERT_TRUE(shell().unminimize_window("main"));
  ASSERT_TRUE(shell().hide_window("main"));
  ShowWindow(host, SW_HIDE);
  ShowWindow(host, SW_SHOWNA);
  // Pumped so that a visibility change arriving by message would be in the list as well.
  testing::pump_for(std::chrono::milliseconds(100));
  EXPECT_THAT(settings->only({"visible"}),
              ElementsAre("visible 0", "visible 1", "visible 0", "visible 1", "visible 0"));
  // Shown, it learns where it stands at once (and its window repaints).
  for (std::size_t i = 0; i + 1 < settings->calls.size(); ++i) {
    if (settings->calls[i] == "visible 1") {
      EXPECT_EQ(settings->calls[i + 1], "parent_moved");
    }
  }
  EXPECT_THAT(view_of("host.html")->only({"visible"}), IsEmpty());
}

// A move that keeps the size gives the view only a parent_moved, no bounds; focus set on the
// settings window goes into its page.
TEST_F(ShellWindows, MovesReachTheViewsAndTheFocusGoesIntoTheSettingsPage) {
  build_both(true);
  const HWND main = hwnd("index.html");
  const auto settings = view_of("index.html");
  const auto host = view_of("host.html");
  settings->calls.clear();
  host->calls.clear();

  SetWindowPos(main, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_THAT(settings->calls, ElementsAre("parent_moved"));
  SetWindowPos(hwnd("host.html"), nullptr, -30000, -30000, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_THAT(host->calls, ElementsAre("parent_moved"));

  settings->calls.clear();
  // Clearing first makes SetFocus(main) a real change.
  SetFocus(nullptr);
  SetFocus(main);
  EXPECT_THAT(settings->only({"focus"}), ElementsAre("focus"));
  SetFocus(hwnd("host.html"));
  EXPECT_THAT(host->only({"focus"}), IsEmpty()) << "the host page never takes the focus";
}

// A renderer that exited is reloaded in both views by navigating to the page again; a hung one is
// reloaded only in the unattended host. host_pages_lost counts the host alone, whose handler alone
// was set, and settle(2) confirms that no view was rebuilt.
TEST_F(ShellWindows, ALostRendererReloadsThePageAndAHungOneOnlyTheUnattendedPage) {
  build_both(true);
  const auto settings = view_of("index.html");
  const auto host = view_of("host.html");
  settings->calls.clear();
  host->calls.clear();

  host->events.on_process_failed(ProcessLoss::renderer_exited);
  settings->events.on_process_failed(ProcessLoss::renderer_exited);
  EXPECT_EQ(host_pages_lost, 1);
  EXPECT_THAT(host->calls, ElementsAre("navigate " + page_address("host.html")));
  EXPECT_THAT(settings->calls, ElementsAre("navigate " + page_address("index.html")));

  host->events.on_process_failed(ProcessLoss::renderer_unresponsive);
  settings->events.on_process_failed(ProcessLoss::renderer_unresponsive);
  EXPECT_EQ(host_pages_lost, 2);
  EXPECT_EQ(host->only({"navigate"}).size(), 2u);
  EXPECT_EQ(settings->only({"navigate"}).size(), 1u) << "a page in sight is left to recover";
  EXPECT_TRUE(settings->calls.size() == 1 && host->calls.size() == 2) << "no view was rebuilt";
  EXPECT_TRUE(settle(2));
}

// Each view reports the engine's loss; the shell builds nothing inside those events, then rebuilds
// both views from the loop and destroys the old ones.
TEST_F(ShellWindows, ALostEngineRebuildsEveryViewFromTheLoopNotInsideItsEvent) {
  build_both(false);
  const auto old_settings = view_of("index.html");
  const auto old_host = view_of("host.html");

  // The engine tells each of its views.
  old_settings->events.on_process_failed(ProcessLoss::browser_exited);
  old_host->events.on_process_failed(ProcessLoss::browser_exited);
  EXPECT_EQ(views.size(), 2u) << "nothing is built inside the engine's event";
  EXPECT_EQ(host_pages_lost, 0);

  ASSERT_TRUE(settle(4)) << views.size() << " views built";
  EXPECT_TRUE(old_settings->destroyed);
  EXPECT_TRUE(old_host->destroyed);
  EXPECT_EQ(host_pages_lost, 1) << "the host page goes through the recovery of a lost page";
  EXPECT_TRUE(views[2]->new_engine) << "the first view of the rebuild starts a new engine";
  EXPECT_FALSE(views[3]->new_engine) << "the second shares it";

  const auto settings = view_of("index.html");
  const auto host = view_of("host.html");
  // The host's new view gets two init scripts and the settings' one, each before it navigates, and
  // the hidden settings view is told it is invisible before it loads.
  EXPECT_THAT(host->only({"init_script", "navigate", "visible"}),
              ElementsAre("init_script", "init_script", "navigate " + page_address("host.html")));
  EXPECT_THAT(settings->only({"init_script", "navigate", "visible"}),
              ElementsAre("init_script", "visible 0", "navigate " + page_address("index.html")))
      << "the hidden settings window stays hidden, and its view rests";
  EXPECT_FALSE(IsWindowVisible(hwnd("index.html")));

  // Scripts reach the new host page.
  shell().eval_script("host", "H.start({});");
  // The script reaches the new view only once the loop has run, hence pump_until.
  EXPECT_TRUE(testing::pump_until([&] { return !host->only({"eval"}).empty(); }));
}

// failures_left-- > 0 holds for the first new-engine view only: 1 > 0, after which 0 > 0 fails, so
// the engine is lost just once more.
TEST_F(ShellWindows, AnEngineLostAgainDuringTheRebuildIsRebuiltOnceMore) {
  build_both(true);
  // The new engine fails while the rebuild waits for its first view.
  int failures_left = 1;
  during_build = [&](ViewRecord& record) {
    if (record.new_engine && failures_left-- > 0) {
      record.events.on_process_failed(ProcessLoss::browser_exited);
    }
  };
  view_of("host.html")->events.on_process_failed(ProcessLoss::browser_exited);

  // Built: the two first views; the first of the rebuild, after which the
  // rebuild stops rather than build more in the lost engine; then both anew.
  ASSERT_TRUE(settle(5)) << views.size() << " views built";
  std::vector<std::string> built;
  for (const auto& view : views) built.push_back(view->page + (view->new_engine ? " new" : ""));
  EXPECT_THAT(built, ElementsAre("index.html", "host.html", "host.html new", "host.html new",
                                 "index.html"));
  EXPECT_EQ(host_pages_lost, 2);
  // The first three views are gone; the last two, from the second rebuild, remain.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(views[i]->destroyed) << i;
  EXPECT_FALSE(views[3]->destroyed);
  EXPECT_FALSE(views[4]->destroyed);
  // views[4] is the settings view, whose window was built shown.
  EXPECT_THAT(views[4]->only({"visible"}).back(), "visible 1") << "the shown window stays shown";
}

// The engine is lost while the host window waits for its view; the rebuild waits until
// build_window returns, then builds both views anew, the first starting a new engine.
TEST_F(ShellWindows, AnEngineLostWhileAWindowIsBeingBuiltIsRebuiltAfterThatBuild) {
  ASSERT_EQ(shell().build_window(settings_window(true)), std::nullopt);
  // The engine goes while the host's view is awaited (the factory's loop runs).
  during_build = [this](ViewRecord& record) {
    // views holds exactly two records only during the host's first build, so the views of the
    // rebuild pass through untouched.
    if (record.page != "host.html" || views.size() != 2) return;
    view_of("index.html")->events.on_process_failed(ProcessLoss::browser_exited);
    testing::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(views.size(), 2u) << "no rebuild inside a build";
  };
  ASSERT_EQ(shell().build_window(host_window()), std::nullopt);
  ASSERT_TRUE(settle(4)) << views.size() << " views built";
  EXPECT_TRUE(views[2]->new_engine);
  EXPECT_FALSE(views[3]->destroyed);
  EXPECT_FALSE(view_of("index.html")->destroyed);
}

// Three losses rebuild two views each, 4, 6 and then 8 views; the fourth within a minute builds
// nothing, the failure handler runs once with a reason naming 4 losses, both windows show its
// text, and their views are destroyed.
TEST_F(ShellWindows, AFourthLostEngineWithinAMinuteStopsTheRebuildingAndTheWindowsSayWhy) {
  build_both(true);
  for (std::size_t lost = 1; lost <= 3; ++lost) {
    view_of("host.html")->events.on_process_failed(ProcessLoss::browser_exited);
    ASSERT_TRUE(settle(2 + 2 * lost)) << views.size() << " views built";
  }
  EXPECT_THAT(views_failed, IsEmpty());
  EXPECT_EQ(notice("index.html"), std::nullopt);

  view_of("host.html")->events.on_process_failed(ProcessLoss::browser_exited);
  EXPECT_TRUE(settle(8)) << "no fourth rebuild";
  ASSERT_EQ(views_failed.size(), 1u);
  EXPECT_THAT(views_failed[0], ::testing::HasSubstr("4 times within a minute"));
  const std::string text = "Verbindung konnte nicht starten: " + views_failed[0];
  EXPECT_EQ(notice("index.html"), text);
  EXPECT_EQ(notice("host.html"), text);
  EXPECT_TRUE(view_of("index.html")->destroyed);
  EXPECT_TRUE(view_of("host.html")->destroyed);

  // The windows stay, with their text; further losses change nothing.
  view_of("index.html")->events.on_process_failed(ProcessLoss::browser_exited);
  // A further loss, reported through a destroyed view's events, changes nothing, and the shown
  // window stays visible.
  EXPECT_TRUE(settle(8));
  EXPECT_EQ(views_failed.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(hwnd("index.html")));
}

// The first view of the rebuild, the third in all, is refused; no second view is tried, and the
// factory's error text itself is reported as the reason.
TEST_F(ShellWindows, AnEngineThatCannotBeStartedInARebuildStopsTheRebuilding) {
  stand_in_dpi = true;
  build_both(false);
  refuse_new_engine = true;
  view_of("host.html")->events.on_process_failed(ProcessLoss::browser_exited);
  EXPECT_TRUE(settle(3)) << "the first view of the rebuild fails, and no other is tried";
  EXPECT_THAT(views_failed, ElementsAre("the environment cannot be created: 0x80070005"));
  const std::string text = "Verbindung konnte nicht starten: " + views_failed[0];
  EXPECT_EQ(notice("index.html"), text);
  EXPECT_EQ(notice("host.html"), text);
  EXPECT_FALSE(IsWindowVisible(hwnd("index.html"))) << "the hidden window stays hidden";

  // The text follows a change of scale.
  const auto font_height = [&] {
    const HWND text = FindWindowExW(hwnd("index.html"), nullptr, L"STATIC", nullptr);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
  };
  // The notice font is -15 at 96 dpi and must follow WM_DPICHANGED: -15 × 144 / 96 = -22.5,
  // expected as -23.
  EXPECT_EQ(font_height(), -15);
  window_dpi = 144;
  RECT suggested = rect_of(hwnd("index.html"));
  SendMessageW(hwnd("index.html"), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(font_height(), -23);
}

// A quit during the rebuild, the host window destroyed and then exit, ends it after the view being
// built: three views in all, none after a later loss, and no failure reported.
TEST_F(ShellWindows, AQuitDuringARebuildEndsIt) {
  build_both(true);
  // The tray's quit arrives while the first view of the rebuild, the host's,
  // is awaited: the host window goes, then the loop ends.
  during_build = [this](ViewRecord& record) {
    if (!record.new_engine) return;
    shell().destroy_window("host");
    shell().exit(0);
  };
  view_of("host.html")->events.on_process_failed(ProcessLoss::browser_exited);
  EXPECT_TRUE(settle(3)) << "no further view, and no further engine";
  EXPECT_EQ(views[2]->page, "host.html");
  view_of("index.html")->events.on_process_failed(ProcessLoss::browser_exited);
  EXPECT_TRUE(settle(3)) << "nor after another loss";
  EXPECT_THAT(views_failed, IsEmpty()) << "quitting is no failure";
}

// Each case sets what the two declaration calls answer; the answers are static because the lambdas
// must convert to plain function pointers and so may capture nothing.
TEST(DpiAwareness, TheNewestWayTheSystemHasDeclaresItAndAnEarlierDeclarationStands) {
  struct Answers {
    int context = -1;  // -1: missing; else the error of a refusal, 0 for success
    int process = -1;  // -1: missing; else the HRESULT
  };
  static Answers answers;
  static std::vector<std::string> asked;
  DpiAwarenessCalls calls;
  struct Case {
    Answers answers;
    DpiAwareness result;
    std::vector<std::string> asked;
  };
  // A context call that succeeds gives per_monitor_v2 with nothing else asked;
  // ERROR_INVALID_PARAMETER or a missing context call falls back to the process call; an
  // access-denied answer from either call means an earlier declaration stands; any other process
  // failure leaves the process unaware.
  const std::vector<Case> cases = {
      {{0, S_OK}, DpiAwareness::per_monitor_v2, {"context"}},
      {{ERROR_INVALID_PARAMETER, S_OK}, DpiAwareness::per_monitor, {"context", "process"}},
      {{-1, S_OK}, DpiAwareness::per_monitor, {"process"}},
      {{ERROR_ACCESS_DENIED, S_OK}, DpiAwareness::declared_before, {"context"}},
      {{ERROR_INVALID_PARAMETER, E_ACCESSDENIED},
       DpiAwareness::declared_before,
       {"context", "process"}},
      {{-1, E_INVALIDARG}, DpiAwareness::unaware, {"process"}},
  };
  for (const Case& c : cases) {
    answers = c.answers;
    asked.clear();
    calls.set_context = nullptr;
    if (answers.context >= 0) {
      calls.set_context = [](DPI_AWARENESS_CONTEXT context) {
        asked.push_back("context");
        EXPECT_EQ(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // The only way a refusal's reason reaches the shell is the last error, so it is set before
        // FALSE is returned.
        SetLastError(static_cast<DWORD>(answers.context));
        return answers.context == 0 ? TRUE : FALSE;
      };
    }
    calls.set_process = nullptr;
    // HRESULT failures are negative, so only -1 marks the process call as missing, unlike the
    // context answer, which is checked with >= 0.
    if (answers.process != -1) {
      calls.set_process = [](int awareness) {
        asked.push_back("process");
        EXPECT_EQ(awareness, 2);  // per monitor
        return static_cast<HRESULT>(answers.process);
      };
    }
    EXPECT_EQ(declare_dpi_awareness(calls), c.result) << ::testing::PrintToString(c.asked);
    EXPECT_EQ(asked, c.asked);
  }

  // The system's own: afterwards the process is aware of each monitor's scale.
  declare_dpi_awareness();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace vorlix
