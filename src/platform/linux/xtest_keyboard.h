#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace vorlix {

// The keyboard device that XTest's key presses come from. The X server reads
// each press with that device's keymap (the core keyboard takes it on over),
// so it is the one to look keys up in and to change; the user's own keyboards
// keep theirs. XkbUseCoreKbd on a server without XInput 2, where the core
// keyboard is the only one; none where XInput 2 names no such device, as
// a change of the core keyboard would reach every keyboard attached to it.
std::optional<unsigned> xtest_keyboard(Display* display);

}  // namespace vorlix
