#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.h"
#include "platform/windows/win32.h"

#include <shellapi.h>

namespace vorlix {

// One icon in the notification area with its popup menu. Its owner window
// receives the icon's mouse messages as `callback_message` and hands them to
// on_callback.
class TrayIcon {
 public:
  // Builds the menu and adds the icon; an error text when the menu cannot be
  // built. An icon that the notification area refuses (none is running yet)
  // is added again once one announces itself (re_add).
  static std::optional<std::string> create(HWND owner, UINT id, UINT callback_message, HICON icon,
                                           const TrayOptions& options,
                                           std::optional<TrayIcon>& out);
  TrayIcon(TrayIcon&& other) noexcept;
  TrayIcon& operator=(TrayIcon&&) = delete;
  ~TrayIcon();

  void re_add();
  bool set_tooltip(std::string_view text);
  bool has_item(std::string_view item_id) const;
  bool set_item_text(std::string_view item_id, std::string_view text);
  // The icon's mouse message (the low word of its lParam).
  void on_callback(UINT mouse_message);

 private:
  TrayIcon() = default;
  void open_menu();

  NOTIFYICONDATAW data_{};
  HMENU menu_ = nullptr;
  std::vector<std::string> item_ids_;  // menu command id n → item_ids_[n - 1]
  TrayOptions options_;
};

}  // namespace vorlix
