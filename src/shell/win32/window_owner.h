#pragma once

#include <windows.h>

namespace vorlix {

// The object a window was created for: CreateWindowExW's parameter, kept in the
// window's user data from WM_NCCREATE on. Null before that and once cleared.
template <class T>
T* window_owner(HWND hwnd, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace vorlix
