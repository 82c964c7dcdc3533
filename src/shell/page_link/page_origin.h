#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Where the Windows shell serves the program's own pages. The host ends in
// "localhost", so the settings window's navigation filter lets it through,
// and https makes the pages secure contexts (WebRTC, clipboard).
inline constexpr std::string_view kPageScheme = "https";
inline constexpr std::string_view kPageHost = "vorlix.localhost";

// "https://vorlix.localhost"
std::string page_origin();
// The address of one of the program's pages: "index.html" →
// "https://vorlix.localhost/index.html".
std::string page_address(std::string_view page);

// A URL split the way the shell needs it: scheme and host in lower case, the
// path still percent-encoded. has_authority is false for "about:blank" and
// "data:…", whose host is then empty.
struct UrlParts {
  std::string scheme;
  bool has_authority = false;
  std::string userinfo;
  std::string host;
  std::string port;  // as written; empty when absent
  std::string path;  // from the first "/" up to "?" or "#"
};
// nullopt when the text has no scheme.
std::optional<UrlParts> parse_url(std::string_view url);

// True only for an address on exactly the program's own origin: scheme https,
// host vorlix.localhost, no user information, no port other than 443.
bool is_own_page(std::string_view url);

// The path with its %XX escapes decoded; invalid escapes stay as written.
std::string decode_path(std::string_view path);

}  // namespace vorlix
