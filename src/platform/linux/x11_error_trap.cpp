#include "platform/linux/x11_error_trap.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <X11/Xlibint.h>  // last: it defines min and max
#undef min
#undef max

namespace vorlix {
namespace {

// The traps by connection: Xlib's converter knows only the display.
std::mutex registry_mutex;
std::vector<std::pair<Display*, X11ErrorTrap*>> registry;

X11ErrorTrap* trap_of(Display* d) {
  std::lock_guard lock(registry_mutex);
  for (const auto& [display, trap] : registry) {
    if (display == d) return trap;
  }
  return nullptr;
}

constexpr int kErrorCodes = 256;  // the wire's error code is one byte

Bool on_error(Display* display, XErrorEvent* event, xError*) {
  if (X11ErrorTrap* trap = trap_of(display)) {
    trap->note(*event);
    return False;
  }
  return True;  // not ours (a trap being taken down): the usual handling
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display, std::string name)
    : display_(display), name_(std::move(name)) {
  {
    std::lock_guard lock(registry_mutex);
    registry.emplace_back(display_, this);
  }
  // Xlib turns every error it reads into an event through the connection's
  // converter for its code; one that answers False stops it there, before the
  // process-wide handler.
  for (int code = 1; code < kErrorCodes; ++code) XESetWireToError(display_, code, on_error);
}

X11ErrorTrap::~X11ErrorTrap() {
  for (int code = 1; code < kErrorCodes; ++code) XESetWireToError(display_, code, nullptr);
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [this](const auto& entry) { return entry.second == this; });
}

void X11ErrorTrap::note(const XErrorEvent& event) {
  std::lock_guard lock(mutex_);
  unread_.push_back(
      Refusal{event.serial, event.error_code, event.request_code, event.minor_code});
  last_refused_ = event.serial;
}

bool X11ErrorTrap::refused_since(unsigned long serial) {
  std::lock_guard lock(mutex_);
  // Serials wrap at the width of an unsigned long; compare by distance.
  return last_refused_ && static_cast<long>(*last_refused_ - serial) >= 0;
}

void X11ErrorTrap::log_new() {
  std::vector<Refusal> unread;
  {
    std::lock_guard lock(mutex_);
    unread.swap(unread_);
  }
  for (const Refusal& r : unread) {
    const std::uint32_t kind = r.error_code << 16 | r.request_code << 8 | r.minor_code;
    if (std::find(logged_.begin(), logged_.end(), kind) != logged_.end()) continue;
    logged_.push_back(kind);
    char text[256] = "";
    XGetErrorText(display_, r.error_code, text, sizeof text);
    std::fprintf(stderr, "%s: the X server refused a request (%s; request %u.%u)\n",
                 name_.c_str(), text, r.request_code, r.minor_code);
  }
}

}  // namespace vorlix
