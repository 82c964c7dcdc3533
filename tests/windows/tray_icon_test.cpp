// The tray icon against a stand-in for the notification area that refuses
// icons for a while, as it does at log-in before the taskbar is ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/tray_icon.h"

namespace vorlix {
namespace {

constexpr UINT kIconId = 7;

struct NotifyCall {
  DWORD message;
  std::wstring tooltip;
};

// Refuses the next `refusals` adds, then takes the icon. An add that times
// out (`taken_on_time_out`) is refused but takes the icon all the same; an
// add of an icon that is there fails.
struct NotificationArea {
  explicit NotificationArea(int refusals = 0) : refusals(refusals) {}
  int refusals;
  bool taken_on_time_out = false;
  bool has_icon = false;
  std::vector<NotifyCall> calls;
  std::vector<std::pair<HWND, UINT>> let_through;  // the owner's message filter

  TrayCalls call() {
    TrayCalls tray;
    tray.allow_message = [this](HWND window, UINT message) {
      let_through.emplace_back(window, message);
      return TRUE;
    };
    tray.notify = [this](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
      calls.push_back({message, data->szTip});
      switch (message) {
        case NIM_ADD:
          if (has_icon) return FALSE;
          if (refusals > 0) {
            --refusals;
            has_icon = taken_on_time_out;
            return FALSE;
          }
          has_icon = true;
          return TRUE;
        case NIM_MODIFY:
          return has_icon;
        case NIM_DELETE:
          return std::exchange(has_icon, false);
        default:
          return FALSE;
      }
    };
    return tray;
  }
  std::size_t adds() const {
    return static_cast<std::size_t>(
        std::ranges::count(calls, DWORD{NIM_ADD}, [](const NotifyCall& c) { return c.message; }));
  }
};

// The icon's owner: its retry timer is a timer of this window.
class OwnerWindow {
 public:
  OwnerWindow()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() { DestroyWindow(hwnd_); }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return hwnd_; }
  // Whether the icon's retry timer runs (asking stops it).
  bool stop_timer() const { return KillTimer(hwnd_, kIconId) != FALSE; }

 private:
  HWND hwnd_;
};

std::optional<TrayIcon> make_icon(const OwnerWindow& owner, NotificationArea& area) {
  TrayOptions options;
  options.tooltip = "Vorlix Remote";
  options.menu = {{"quit", "Vorlix Remote beenden", true}};
  std::optional<TrayIcon> icon;
  EXPECT_FALSE(TrayIcon::create(owner.get(), kIconId, WM_APP, nullptr, options, icon, area.call()));
  return icon;
}

TEST(TrayIcon, TakenAtOnceItNeedsNoRetries) {
  OwnerWindow owner;
  NotificationArea area;
  auto icon = make_icon(owner, area);
  EXPECT_TRUE(area.has_icon);
  EXPECT_EQ(area.adds(), 1u);
  EXPECT_FALSE(owner.stop_timer());
  // So that an elevated program hears the taskbar restart.
  EXPECT_EQ(area.let_through, (std::vector<std::pair<HWND, UINT>>{
                                  {owner.get(), RegisterWindowMessageW(L"TaskbarCreated")}}));
  icon.reset();
  EXPECT_FALSE(area.has_icon) << "the icon leaves the notification area with the program";
}

TEST(TrayIcon, ARefusedIconTriesAgainOnItsTimerUntilTaken) {
  OwnerWindow owner;
  NotificationArea area(3);
  auto icon = make_icon(owner, area);
  EXPECT_FALSE(area.has_icon);
  EXPECT_EQ(area.adds(), 1u);

  // The owner gets the icon's timer, and hands it over as the shell does.
  MSG tick{};
  const DWORD deadline = GetTickCount() + 10'000;
  while (!PeekMessageW(&tick, owner.get(), WM_TIMER, WM_TIMER, PM_REMOVE)) {
    ASSERT_LT(GetTickCount(), deadline) << "no retry timer";
    Sleep(20);
  }
  EXPECT_EQ(tick.wParam, kIconId);
  icon->on_timer(tick.wParam);
  EXPECT_EQ(area.adds(), 2u);

  icon->on_timer(kIconId + 1);
  EXPECT_EQ(area.adds(), 2u) << "another timer of the owner is not the icon's";

  // A status pushed meanwhile goes with the icon when it is taken.
  icon->set_tooltip("Vorlix Remote \u00B7 Offline");
  icon->on_timer(kIconId);
  icon->on_timer(kIconId);
  EXPECT_TRUE(area.has_icon);
  EXPECT_EQ(area.adds(), 4u);
  EXPECT_EQ(area.calls.back().tooltip, L"Vorlix Remote \u00B7 Offline");

  icon->on_timer(kIconId);
  EXPECT_EQ(area.adds(), 4u);
  EXPECT_FALSE(owner.stop_timer()) << "the retries end once the icon is there";
}

TEST(TrayIcon, RetriesEndAfterAMinuteAndTheTaskbarsStartBeginsThemAgain) {
  OwnerWindow owner;
  NotificationArea area(1000);
  auto icon = make_icon(owner, area);
  static_assert(TrayIcon::kRetryIntervalMs * TrayIcon::kRetries == 60'000);
  for (int i = 0; i < TrayIcon::kRetries + 5; ++i) icon->on_timer(kIconId);
  EXPECT_EQ(area.adds(), 1u + TrayIcon::kRetries);
  EXPECT_FALSE(owner.stop_timer());

  // "TaskbarCreated": one try at once, and if refused, another minute.
  icon->re_add();
  EXPECT_EQ(area.adds(), 2u + TrayIcon::kRetries);
  icon->on_timer(kIconId);
  EXPECT_EQ(area.adds(), 3u + TrayIcon::kRetries);
  area.refusals = 0;
  icon->re_add();
  EXPECT_TRUE(area.has_icon);
  icon->on_timer(kIconId);
  EXPECT_EQ(area.adds(), 4u + TrayIcon::kRetries);
  EXPECT_FALSE(owner.stop_timer());
}

TEST(TrayIcon, AnAddThatTimedOutButTookTheIconIsSettledByTheRetrysModify) {
  OwnerWindow owner;
  NotificationArea area(1);
  area.taken_on_time_out = true;
  auto icon = make_icon(owner, area);
  EXPECT_TRUE(area.has_icon);
  icon->on_timer(kIconId);
  EXPECT_EQ(area.adds(), 1u) << "the modify found the icon: no add that would fail";
  EXPECT_EQ(area.calls.back().message, DWORD{NIM_MODIFY});
  EXPECT_FALSE(owner.stop_timer()) << "no retries after it";
}

TEST(TrayIcon, TheRetryTimerGoesWithTheIcon) {
  {
    OwnerWindow owner;
    NotificationArea area(1000);
    auto icon = make_icon(owner, area);
    icon.reset();
    EXPECT_FALSE(owner.stop_timer()) << "no timer outlives the icon";
  }
  {
    // The shell moves the icon into its table.
    OwnerWindow owner;
    NotificationArea area(1000);
    auto icon = make_icon(owner, area);
    std::optional<TrayIcon> moved(std::move(*icon));
    icon.reset();
    EXPECT_TRUE(owner.stop_timer()) << "the moved-from icon leaves the timer to the new one";
  }
}

}  // namespace
}  // namespace vorlix
