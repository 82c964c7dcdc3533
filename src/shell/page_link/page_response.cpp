/*
 * Answers a page address with a PageResponse. An address off the program's own origin, or a
 * decoded path the asset table cannot serve, gets a plain-text 404; otherwise the result is the
 * asset's bytes and content type with status 200.
 */
#include "shell/page_link/page_response.h"

#include "assets/asset_serving.h"
#include "shell/page_link/page_origin.h"

namespace vorlix {

namespace {

PageResponse not_found() {
  PageResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.headers = {{"Content-Type", "text/plain"}};
  return response;
}

}  // namespace

PageResponse answer_page_request(const AssetTable& table, std::string_view url) {
  if (!is_own_page(url)) return not_found();
  // parts is not checked here: an address that is_own_page accepts carries the https scheme, so
  // parse_url has found one.
  const auto parts = parse_url(url);
  auto served = serve_asset(table, decode_path(parts->path));
  if (!served) return not_found();
  PageResponse response;
  response.headers = {{"Content-Type", served->content_type}};
  response.body = std::move(served->bytes);
  return response;
}

}  // namespace vorlix
