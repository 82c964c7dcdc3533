#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.h"
#include "platform/windows/win32.h"

#include <shellapi.h>

namespace vorlix {

// The notification area's one entry point, Shell_NotifyIconW; tests put a
// stand-in in its place.
using NotifyIconCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

// Lets a message through a window's message filter: ChangeWindowMessageFilterEx.
BOOL allow_through_message_filter(HWND window, UINT message);

// The system calls of the tray icon; tests put stand-ins in their place.
struct TrayCalls {
  NotifyIconCall notify = Shell_NotifyIconW;
  std::function<BOOL(HWND window, UINT message)> allow_message = allow_through_message_filter;
};

// One icon in the notification area with its popup menu. Its owner window
// receives the icon's mouse messages as `callback_message` and hands them to
// on_callback.
class TrayIcon {
 public:
  // At log-in the notification area may not take icons yet, and it announces
  // itself ("TaskbarCreated") only when the taskbar starts after us. So an
  // icon that it refuses is added again on a timer of the owner window (its
  // id is the icon's id), every kRetryIntervalMs for kRetries tries, and
  // whenever the notification area announces itself (re_add). That
  // announcement is let through the owner's message filter: an elevated
  // program would not hear it otherwise. An add can fail by timing out while
  // the notification area takes the icon all the same, so a retry first asks
  // to modify the icon.
  static constexpr UINT kRetryIntervalMs = 2000;
  static constexpr int kRetries = 30;

  // Builds the menu and adds the icon; an error text when the menu cannot be
  // built. A refused icon is no error: it is retried.
  static std::optional<std::string> create(HWND owner, UINT id, UINT callback_message, HICON icon,
                                           const TrayOptions& options, std::optional<TrayIcon>& out,
                                           TrayCalls calls = {});
  TrayIcon(TrayIcon&& other) noexcept;
  TrayIcon& operator=(TrayIcon&&) = delete;
  ~TrayIcon();

  // The notification area (re)started: the icon is gone from it, if it was
  // ever there.
  void re_add();
  // The owner's WM_TIMER; timers of other ids are not the icon's.
  void on_timer(UINT_PTR timer_id);
  bool set_tooltip(std::string_view text);
  bool has_item(std::string_view item_id) const;
  bool set_item_text(std::string_view item_id, std::string_view text);
  // The icon's mouse message (the low word of its lParam).
  void on_callback(UINT mouse_message);

 private:
  TrayIcon() = default;
  void open_menu();
  bool try_add(bool maybe_there);
  void stop_retries();

  NOTIFYICONDATAW data_{};
  HMENU menu_ = nullptr;
  std::vector<std::string> item_ids_;  // menu command id n → item_ids_[n - 1]
  TrayOptions options_;
  NotifyIconCall notify_;
  int retries_left_ = 0;  // while > 0, the retry timer runs
};

}  // namespace vorlix
