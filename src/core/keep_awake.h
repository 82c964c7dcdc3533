#pragma once

#include <memory>

#include "core/app_state.h"

namespace vorlix {

// One pass: read awake and clients under the lock, then the one-shot call.
void keep_awake_pass(Locked<AppInner>& inner, Os& os);
// Passes for ever, the first at once, then every 20 s.
[[noreturn]] void keep_awake_loop(std::shared_ptr<Locked<AppInner>> inner, Os& os, Clock& clock);

}  // namespace vorlix
