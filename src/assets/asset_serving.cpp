#include "assets/asset_serving.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vorlix {

namespace {

constexpr std::string_view kSettingsPage = "/index.html";

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

std::string_view sniffed_type(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> signatures{{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"wOFF"sv, "application/font-woff"},
      {"wOF2"sv, "font/woff2"},
      {"\xff\xd8\xff"sv, "image/jpeg"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"\0\0\1\0"sv, "image/x-icon"},
      {"%PDF-"sv, "application/pdf"},
      {"OTTO"sv, "font/otf"},
  }};
  for (const auto& [signature, type] : signatures) {
    if (starts_with_bytes(bytes, signature)) return type;
  }
  return {};
}

std::string_view extension_type(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webp", "image/webp"},
  }};
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace

std::string request_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) {
      key += '/';
      key += path.substr(start, end - start);
    }
    start = end + 1;
  }
  return key.empty() ? std::string(kSettingsPage) : key;
}

std::string content_type_for(std::string_view found_key, std::string_view requested_path,
                             std::span<const std::uint8_t> bytes) {
  if (found_key.ends_with(".html")) return "text/html";
  if (!requested_path.ends_with(".svg")) {
    if (const auto type = sniffed_type(bytes); !type.empty()) return std::string(type);
  }
  return std::string(extension_type(requested_path));
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path) {
  const std::string key = request_key(path);
  for (std::string candidate :
       {key, key + ".html", key + "/index.html", std::string(kSettingsPage)}) {
    if (auto bytes = table.get(candidate)) {
      ServedAsset served;
      served.content_type = content_type_for(candidate, path, *bytes);
      served.key = std::move(candidate);
      served.bytes = std::move(*bytes);
      return served;
    }
  }
  return std::nullopt;
}

}  // namespace vorlix
