/*
 * Lets one process per identifier run. The first start creates the named mutex and keeps it along
 * with a message-only window. A later start finds that window and sends its arguments and working
 * directory as JSON in WM_COPYDATA. The first process queues each accepted hand-over and gives the
 * queue to the handler once set_handler has run, and later hand-overs through a posted message.
 */
#include "shell/win32/single_instance.h"

#include "core/json_text.h"
#include "platform/windows/os_error.h"
#include "platform/windows/wide_text.h"
#include "shell/win32/window_owner.h"

namespace vorlix {

namespace {

// Forty searches 25 ms apart give the first instance about a second to create its window after it
// has taken the mutex.
constexpr int kSearchTries = 40;
constexpr DWORD kSearchPauseMs = 25;
constexpr UINT kHandOverTimeoutMs = 10'000;
// The longest command line Windows passes is 32,767 UTF-16 units; as
// escaped UTF-8 JSON that stays far below this.
constexpr DWORD kMaxPayload = 1 << 20;
constexpr UINT kDeliverMessage = WM_APP + 1;

}  // namespace

std::string hand_over_payload(const std::vector<std::string>& args, const std::string& cwd) {
  // Invalid UTF-8 in an argument is replaced rather than making the dump fail.
  return Json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::pair<std::vector<std::string>, std::string>> parse_hand_over(
    std::string_view payload) {
  const Json json = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto args = json.find("args");
  const auto cwd = json.find("cwd");
  if (args == json.end() || !args->is_array() || cwd == json.end() || !cwd->is_string()) {
    return std::nullopt;
  }
  std::vector<std::string> list;
  for (const Json& arg : *args) {
    // One non-string entry, as in ["a", 1], rejects the whole payload.
    if (!arg.is_string()) return std::nullopt;
    list.push_back(arg.get<std::string>());
  }
  return std::pair{std::move(list), cwd->get<std::string>()};
}

SingleInstance::Claim SingleInstance::claim(std::string_view identifier,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd) {
  const std::wstring id = win::to_wide(identifier);
  const std::wstring class_name = id + L"-sic";
  const std::wstring window_name = id + L"-siw";
  Claim claim;

  win::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, (id + L"-sim").c_str()));
  // GetLastError is read at once, before any other call can change it.
  const DWORD created = GetLastError();
  if (!mutex) {
    claim.error = "the single-instance lock cannot be created: " + win::os_error_text(created);
    return claim;
  }
  if (created == ERROR_ALREADY_EXISTS) {
    // The outcome is handed_over whether or not the window is found and the message gets through.
    claim.outcome = Outcome::handed_over;
    HWND first = nullptr;
    for (int i = 0; i < kSearchTries; ++i) {
      first = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), window_name.c_str());
      if (first != nullptr) break;
      Sleep(kSearchPauseMs);
    }
    if (first != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      // Lets the first process bring its own window to the front when it handles the hand-over.
      AllowSetForegroundWindow(process);
      const std::string payload = hand_over_payload(args, cwd);
      COPYDATASTRUCT data{};
      data.dwData = kHandOverTag;
      data.cbData = static_cast<DWORD>(payload.size());
      data.lpData = const_cast<char*>(payload.data());
      DWORD_PTR result = 0;
      // Waits at most 10 s for the first process to take the data; the result is not read.
      SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                          kHandOverTimeoutMs, &result);
    }
    return claim;
  }

  std::unique_ptr<SingleInstance> guard(new SingleInstance());
  guard->mutex_ = std::move(mutex);
  guard->class_name_ = class_name;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&window_class) == 0) {
    claim.error = "the single-instance window class cannot be registered: " +
                  win::os_error_text(GetLastError());
    return claim;
  }
  guard->window_ = CreateWindowExW(0, class_name.c_str(), window_name.c_str(), 0, 0, 0, 0, 0,
                                   HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), guard.get());
  if (guard->window_ == nullptr) {
    claim.error =
        "the single-instance window cannot be created: " + win::os_error_text(GetLastError());
    return claim;
  }
  claim.guard = std::move(guard);
  return claim;
}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) DestroyWindow(window_);
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  // The mutex was created owned, so it is released here, before its handle closes.
  if (mutex_) ReleaseMutex(mutex_.get());
}

void SingleInstance::set_handler(SecondInstanceHandler handler) {
  handler_ = std::move(handler);
  // Hand-overs queued before any handler existed are passed to it at once.
  deliver();
}

LRESULT CALLBACK SingleInstance::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = window_owner<SingleInstance>(window, message, l);
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (self != nullptr && data != nullptr) self->received(*data);
    return TRUE;
  }
  if (message == kDeliverMessage) {
    if (self != nullptr) self->deliver();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// The data lives only while the sender waits: take a copy, let the sender go,
// and bring the window forward from our own queue afterwards.
void SingleInstance::received(const COPYDATASTRUCT& data) {
  // Other tags, payloads over 1 MiB and a size with no data are dropped unread.
  if (data.dwData != kHandOverTag || data.cbData > kMaxPayload ||
      (data.cbData > 0 && data.lpData == nullptr)) {
    return;
  }
  auto parsed =
      parse_hand_over(std::string_view(static_cast<const char*>(data.lpData), data.cbData));
  if (!parsed) return;
  waiting_.push_back({std::move(parsed->first), std::move(parsed->second)});
  // Delivery is posted, not called, so the handler runs only after the sender's
  // SendMessageTimeoutW has returned.
  if (handler_) PostMessageW(window_, kDeliverMessage, 0, 0);
}

void SingleInstance::deliver() {
  if (!handler_) return;
  // Moving the queue out first keeps hand-overs that arrive while the handler runs for a later
  // delivery, instead of changing the vector being looped over; clear() leaves the moved-from
  // member empty.
  std::vector<HandOver> waiting = std::move(waiting_);
  waiting_.clear();
  for (const HandOver& hand_over : waiting) handler_(hand_over.args, hand_over.cwd);
}

}  // namespace vorlix
