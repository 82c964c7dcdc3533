/*
 * Builds the program's context from its product constants, the embedded assets given and the
 * default window icon.
 */
#include "app/app_context.h"

#include "core/product.h"
#include "core/shell.h"

namespace vorlix {

AppContext build_app_context(AssetTableData assets) {
  AppContext context{
      .product_name = std::string(kProductName),
      .version = std::string(kVersion),
      .identifier = std::string(kIdentifier),
      .command_windows = {"host", "main"},
      .local_scheme = std::string(kAppScheme),
      .asset_table = AssetTable(assets),
      .default_window_icon = default_window_icon(),
  };
  // Set up in place, on the table that the context holds and returns.
  context.asset_table.setup();
  return context;
}

}  // namespace vorlix
