/*
 * Detects an autostart launch by exact match among the arguments.
 */
#include "core/startup.h"

#include <algorithm>

namespace vorlix {

bool has_autostart_flag(const std::vector<std::string>& args) {
  return std::ranges::find(args, "--autostart") != args.end();
}

}  // namespace vorlix
