#pragma once

#include <X11/Xlib.h>

namespace vorlix {

// The keyboard device that XTest's key presses come from. The X server reads
// each press with that device's keymap (the core keyboard takes it on over),
// so it is the one to look keys up in and to change; the user's own keyboards
// keep theirs. XkbUseCoreKbd where the server has no such device.
unsigned xtest_keyboard(Display* display);

}  // namespace vorlix
