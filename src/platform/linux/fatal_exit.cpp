#include <cstdlib>

#include "core/fatal.h"

namespace vorlix {

// abort() is the closest Linux has to a fast fail: no atexit handlers, no
// static destructors, and a core dump where enabled.
void fatal_exit() { std::abort(); }

}  // namespace vorlix
