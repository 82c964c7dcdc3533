#pragma once

#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace vorlix {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang before 15 cannot provide std::source_location with libstdc++ (the
// fuzz build); its builtins give the same call-site position.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

// The end for a broken internal invariant: a report (thread, position,
// message) on stderr, then the process ends at once without clean-up.
[[noreturn]] void fatal_end(std::string_view message,
                            SourceLocation where = SourceLocation::current());

// Names the calling thread in fatal reports ("main" for start-up).
void set_thread_name(std::string_view name);

// From now on an exhausted allocation is a fatal end too, wherever it happens:
// no caller may catch it and carry on with less than it asked for.
void end_on_memory_exhaustion();

}  // namespace vorlix

namespace vorlix {

// Ends the process at once through the platform's fast-fail mechanism.
// Implemented by each platform backend.
[[noreturn]] void fatal_exit();

}  // namespace vorlix
