#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

class Os;

// The persisted record; member order is the file's member order.
struct Settings {
  std::string id;
  std::string key;
  std::string name;
  std::string quality;
  std::optional<bool> awake;  // unset counts as on

  bool operator==(const Settings&) const = default;
};

// "<app data>/Vorlix Remote/settings.json"; creates the folder (errors ignored).
std::filesystem::path settings_path(Os& os);

// The exact file bytes: two-space indent, LF, no trailing line feed.
std::string serialize_settings(const Settings& s);
// Parses file bytes; nullopt on any failure (the caller then uses the empty record).
std::optional<Settings> parse_settings(std::string_view bytes);

Settings load_settings(Os& os);
bool fill_in_settings(Settings& s, Os& os);
void save_settings(const Settings& s, Os& os);

}  // namespace vorlix
