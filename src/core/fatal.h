#pragma once

#include <source_location>
#include <string_view>

namespace vorlix {

// The end for a broken internal invariant: a report (thread, position,
// message) on stderr, then the process ends at once without clean-up.
[[noreturn]] void fatal_end(std::string_view message,
                            std::source_location where = std::source_location::current());

// Names the calling thread in fatal reports ("main" for start-up).
void set_thread_name(std::string_view name);

}  // namespace vorlix

namespace vorlix {

// Ends the process at once through the platform's fast-fail mechanism.
// Implemented by each platform backend.
[[noreturn]] void fatal_exit();

}  // namespace vorlix
