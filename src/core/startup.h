#pragma once

#include <string>
#include <vector>

namespace vorlix {

// True when one argument (the program path included) is exactly "--autostart".
bool has_autostart_flag(const std::vector<std::string>& args);

}  // namespace vorlix
