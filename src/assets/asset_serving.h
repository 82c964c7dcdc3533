#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace vorlix {

// How a page request under the program's own scheme is answered from the
// table, free of any web engine so that the rules are tested on their own.

// The request path as a table key: components joined by "/" behind a leading
// "/"; the empty path stands for the settings page.
std::string request_key(std::string_view path);

// The served type: HTML for a found ".html" key; else the bytes' signature
// (PNG, WOFF, …) unless an SVG was asked for; else the requested extension.
std::string content_type_for(std::string_view found_key, std::string_view requested_path,
                             std::span<const std::uint8_t> bytes);

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};
// Tries the key, key + ".html", key + "/index.html", then the settings page,
// so an unknown file is answered with the settings page. nullopt only when not
// even that decodes.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path);

}  // namespace vorlix
