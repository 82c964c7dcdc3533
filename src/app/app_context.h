#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "core/window_icon.h"

namespace vorlix {

// What the program carries about itself, handed whole to the shell: its
// configuration, which pages may call its commands, its web files and icon.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  // The program's own commands are open to the program's own pages (this
  // scheme) in these windows, and to nothing else. The shell offers pages no
  // commands of its own, so there is nothing further to grant.
  std::vector<std::string> command_windows;
  std::string local_scheme;
  AssetTable asset_table;
  std::optional<WindowIcon> default_window_icon;
};

AppContext build_app_context(AssetTableData assets);

}  // namespace vorlix
