#pragma once

// Helpers for tests on wine's desktop: message pumping and a window of one
// colour that can carry its own cursor.
#include <chrono>
#include <functional>

#include "platform/windows/win32.h"

namespace vorlix::testing {

// Dispatches this thread's messages until done() holds or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

// A topmost popup window painted in one colour, shown and brought forward.
class SolidWindow {
 public:
  SolidWindow(RECT rect, COLORREF color, HCURSOR cursor = nullptr)
      : brush_(CreateSolidBrush(color)) {
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VorlixTestSolidWindow";
      return RegisterClassW(&wc);
    }();
    (void)atom;
    window_ =
        CreateWindowExW(WS_EX_TOPMOST, L"VorlixTestSolidWindow", L"test", WS_POPUP | WS_VISIBLE,
                        rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetClassLongPtrW(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
    if (cursor != nullptr)
      SetClassLongPtrW(window_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    SetForegroundWindow(window_);
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    pump_for(std::chrono::milliseconds(300));
  }
  ~SolidWindow() {
    DestroyWindow(window_);
    DeleteObject(brush_);
    pump_for(std::chrono::milliseconds(100));
  }
  SolidWindow(const SolidWindow&) = delete;
  SolidWindow& operator=(const SolidWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HBRUSH brush_;
  HWND window_ = nullptr;
};

}  // namespace vorlix::testing
