#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace vorlix {

// Owners of what Xlib hands out.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

template <class T>
struct XFreer {
  void operator()(T* p) const { XFree(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer<T>>;

struct KeyboardFreer {
  void operator()(XkbDescPtr x) const { XkbFreeKeyboard(x, 0, True); }
};
using KeyboardPtr = std::unique_ptr<XkbDescRec, KeyboardFreer>;

}  // namespace vorlix
