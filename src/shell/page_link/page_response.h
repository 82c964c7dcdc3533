#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace vorlix {

// The answer to a page request, as a browser receives it.
struct PageResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers a request for an address of the program's own origin from the
// embedded files (with the table's fallbacks, so an unknown file gets the
// settings page); any other address gets 404.
PageResponse answer_page_request(const AssetTable& table, std::string_view url);

}  // namespace vorlix
