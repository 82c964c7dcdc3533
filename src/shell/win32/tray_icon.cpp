/*
 * Wraps one notification-area icon and its popup menu. create builds the menu, fills the icon data
 * and adds the icon. After that, the owner window forwards its timer, callback and taskbar-restart
 * messages to on_timer, on_callback and re_add. A refused add starts a retry timer, which stops on
 * the first success or after the last try. Menu command ids are positions in item_ids_, and
 * set_item_text and open_menu both map them back to item ids.
 */
#include "shell/win32/tray_icon.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/windows/wide_text.h"

namespace vorlix {

namespace {

// Menu texts are plain text: a "&" must not turn into a keyboard accelerator.
std::wstring menu_text(std::string_view text) {
  std::wstring out;
  for (wchar_t c : win::to_wide(text)) {
    // "A&B" becomes "A&&B", which the menu shows as A&B.
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

// Cut to the field's size without splitting a surrogate pair.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view text) {
  std::wstring wide = win::to_wide(text);
  // N-1 leaves room for the terminator; a high surrogate left last by the cut is dropped.
  if (wide.size() > N - 1) {
    wide.resize(N - 1);
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  // Zeroing the whole field first leaves no tail of a longer earlier text.
  std::ranges::fill(field, L'\0');
  std::ranges::copy(wide, field);
}

}  // namespace

BOOL allow_through_message_filter(HWND window, UINT message) {
  return ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

std::optional<std::string> TrayIcon::create(HWND owner, UINT id, UINT callback_message, HICON icon,
                                            const TrayOptions& options,
                                            std::optional<TrayIcon>& out, TrayCalls calls) {
  TrayIcon tray;
  tray.options_ = options;
  tray.notify_ = std::move(calls.notify);
  tray.menu_ = CreatePopupMenu();
  // Every early return comes before data_.hWnd is set, so the discarded tray only destroys its
  // menu.
  if (tray.menu_ == nullptr) return "the tray menu cannot be created";
  for (const MenuItem& item : options.menu) {
    // An empty id is a separator with no entry in item_ids_, so for items a, separator, b the
    // command ids are 1 and 2.
    if (item.id.empty()) {
      if (!AppendMenuW(tray.menu_, MF_SEPARATOR, 0, nullptr)) return "a separator cannot be added";
      continue;
    }
    tray.item_ids_.push_back(item.id);
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (!AppendMenuW(tray.menu_, flags, tray.item_ids_.size(), menu_text(item.text).c_str())) {
      return "the menu item \"" + item.id + "\" cannot be added";
    }
  }
  tray.data_.cbSize = sizeof tray.data_;
  tray.data_.hWnd = owner;
  tray.data_.uID = id;
  tray.data_.uFlags = NIF_MESSAGE | NIF_TIP | (icon != nullptr ? NIF_ICON : 0);
  tray.data_.uCallbackMessage = callback_message;
  tray.data_.hIcon = icon;
  copy_text(tray.data_.szTip, options.tooltip);
  if (const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
      taskbar_created == 0 || !calls.allow_message(owner, taskbar_created)) {
    std::fprintf(stderr,
                 "tray icon: the taskbar's restart may not reach the program; its icon would "
                 "not come back then\n");
  }
  out.emplace(std::move(tray));
  // The first add runs on the object in out, so the retry state belongs to the one that stays.
  out->re_add();
  return std::nullopt;
}

TrayIcon::TrayIcon(TrayIcon&& other) noexcept
    : data_(other.data_),
      menu_(std::exchange(other.menu_, nullptr)),
      item_ids_(std::move(other.item_ids_)),
      options_(std::move(other.options_)),
      notify_(std::move(other.notify_)),
      retries_left_(std::exchange(other.retries_left_, 0)) {
  other.data_.hWnd = nullptr;  // the icon and its timer are this one's now
}

TrayIcon::~TrayIcon() {
  // A moved-from icon has no window, so it neither deletes the icon nor kills the timer.
  if (data_.hWnd != nullptr) {
    stop_retries();
    notify_(NIM_DELETE, &data_);
  }
  if (menu_ != nullptr) DestroyMenu(menu_);
}

bool TrayIcon::try_add(bool maybe_there) {
  // With maybe_there, a successful NIM_MODIFY counts as added and NIM_ADD is skipped; otherwise
  // NIM_ADD decides.
  if (!(maybe_there && notify_(NIM_MODIFY, &data_)) && !notify_(NIM_ADD, &data_)) return false;
  stop_retries();
  return true;
}

void TrayIcon::re_add() {
  if (try_add(false)) return;
  // Thirty tries every 2000 ms keep trying for about a minute; a further re_add restarts the count
  // and the timer of the same id.
  retries_left_ = kRetries;
  SetTimer(data_.hWnd, data_.uID, kRetryIntervalMs, nullptr);
}

void TrayIcon::on_timer(UINT_PTR timer_id) {
  if (timer_id != data_.uID || retries_left_ == 0) return;
  --retries_left_;
  // When the last try fails, retries_left_ is 0, so the timer stops and the failure is reported
  // once.
  if (try_add(true) || retries_left_ > 0) return;
  KillTimer(data_.hWnd, data_.uID);
  std::fprintf(stderr,
               "tray icon: the notification area takes no icon; it is added when the taskbar "
               "starts\n");
}

void TrayIcon::stop_retries() {
  if (retries_left_ == 0) return;
  retries_left_ = 0;
  KillTimer(data_.hWnd, data_.uID);
}

bool TrayIcon::set_tooltip(std::string_view text) {
  copy_text(data_.szTip, text);  // also for an icon still to be added
  return notify_(NIM_MODIFY, &data_) != FALSE;
}

bool TrayIcon::has_item(std::string_view item_id) const {
  return std::ranges::find(item_ids_, item_id) != item_ids_.end();
}

bool TrayIcon::set_item_text(std::string_view item_id, std::string_view text) {
  const auto it = std::ranges::find(item_ids_, item_id);
  if (it == item_ids_.end()) return false;
  std::wstring wide = menu_text(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = wide.data();
  // Position n in item_ids_ is command id n+1, looked up by command (FALSE) rather than by menu
  // position, so separators do not shift it.
  return SetMenuItemInfoW(menu_, static_cast<UINT>(it - item_ids_.begin() + 1), FALSE, &info) !=
         FALSE;
}

void TrayIcon::on_callback(UINT mouse_message) {
  using Kind = TrayIconEvent::Kind;
  std::optional<TrayIconEvent> event;
  switch (mouse_message) {
    case WM_LBUTTONDOWN:
      event = {Kind::click, MouseButton::left, ButtonState::down};
      break;
    case WM_LBUTTONUP:
      event = {Kind::click, MouseButton::left, ButtonState::up};
      break;
    case WM_RBUTTONDOWN:
      event = {Kind::click, MouseButton::right, ButtonState::down};
      break;
    case WM_RBUTTONUP:
      event = {Kind::click, MouseButton::right, ButtonState::up};
      break;
    case WM_MBUTTONDOWN:
      event = {Kind::click, MouseButton::middle, ButtonState::down};
      break;
    case WM_MBUTTONUP:
      event = {Kind::click, MouseButton::middle, ButtonState::up};
      break;
    case WM_LBUTTONDBLCLK:
      event = {Kind::double_click, MouseButton::left, ButtonState::down};
      break;
    case WM_MOUSEMOVE:
      // Movement has no button of its own; it is reported with left and up.
      event = {Kind::move, MouseButton::left, ButtonState::up};
      break;
    default:
      break;
  }
  // on_icon sees the event before the menu opens, because open_menu does not return until the menu
  // closes.
  if (event && options_.on_icon) options_.on_icon(*event);
  // The menu opens when the right button is released over the icon.
  if (mouse_message == WM_RBUTTONUP ||
      (options_.menu_on_left_click && mouse_message == WM_LBUTTONUP)) {
    open_menu();
  }
}

void TrayIcon::open_menu() {
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  SetForegroundWindow(data_.hWnd);
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, data_.hWnd, nullptr));
  PostMessageW(data_.hWnd, WM_NULL, 0, 0);
  // An id beyond item_ids_, or no on_menu callback, selects nothing; id 2 maps to item_ids_[1].
  if (chosen == 0 || chosen > item_ids_.size() || !options_.on_menu) return;
  options_.on_menu(item_ids_[chosen - 1]);
}

}  // namespace vorlix
