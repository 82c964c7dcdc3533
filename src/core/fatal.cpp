#include "core/fatal.h"

#include <cstdio>
#include <new>
#include <string>

namespace vorlix {

namespace {
thread_local std::string thread_name = "<unnamed>";
}

void set_thread_name(std::string_view name) { thread_name = name; }

void end_on_memory_exhaustion() {
  std::set_new_handler([] { fatal_end("memory allocation failed"); });
}

void fatal_end(std::string_view message, SourceLocation where) {
  std::fprintf(stderr, "fatal error in thread '%s' at %s:%u:%u:\n%.*s\n", thread_name.c_str(),
               where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<unsigned>(where.column()), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  fatal_exit();
}

}  // namespace vorlix
