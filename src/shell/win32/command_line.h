#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// UTF-16 to UTF-8 for texts that need not be valid Unicode (arguments,
// paths): an unpaired surrogate becomes U+FFFD.
std::string lossy_utf8(std::wstring_view text);

// The process's arguments, the program path first, as Windows splits its
// command line.
std::vector<std::string> command_line_args();

// The working directory; empty when it cannot be read.
std::string current_directory();

}  // namespace vorlix
