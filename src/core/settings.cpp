#include "core/settings.h"

#include <algorithm>
#include <array>

#include "core/json_text.h"
#include "core/os.h"
#include "core/random_string.h"
#include "core/relaxed_json.h"
#include "core/unicode.h"

namespace vorlix {

namespace {

constexpr std::string_view kFolderName = "Vorlix Remote";
constexpr std::string_view kFileName = "settings.json";
constexpr std::string_view kIdPrefix = "qd-remote-";
constexpr std::string_view kDefaultName = "Mein PC";
constexpr std::array<std::string_view, 5> kMembers = {"id", "key", "name", "quality", "awake"};

bool is_quality(std::string_view q) { return q == "low" || q == "mid" || q == "high"; }

}  // namespace

std::filesystem::path settings_path(Os& os) {
  const std::filesystem::path base = os.app_data_dir().value_or(os.temp_dir());
  const std::filesystem::path folder = base / kFolderName;
  os.create_dirs(folder);
  return folder / kFileName;
}

std::string serialize_settings(const Settings& s) {
  std::string out = "{\n";
  out += "  \"id\": " + js_string(s.id) + ",\n";
  out += "  \"key\": " + js_string(s.key) + ",\n";
  out += "  \"name\": " + js_string(s.name) + ",\n";
  out += "  \"quality\": " + js_string(s.quality) + ",\n";
  out += "  \"awake\": ";
  out += s.awake ? (*s.awake ? "true" : "false") : "null";
  out += "\n}";
  return out;
}

std::optional<Settings> parse_settings(std::string_view bytes) {
  // nlohmann would silently skip a byte-order mark, would validate only the
  // strings, and would end the text at a zero byte; the file must be plain
  // UTF-8 throughout, and JSON has no place for a raw zero byte.
  if (!is_valid_utf8(bytes) || bytes.starts_with("\xEF\xBB\xBF") ||
      bytes.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }

  // Members of other names are skipped whatever their value, also one that
  // nlohmann would refuse although it is valid JSON.
  const RelaxedJson relaxed = relax_json(bytes);

  // nlohmann keeps the last of two equal member names; a repeated member of
  // ours must fail the load instead, so the top-level keys are counted here.
  // Other members are not even built.
  std::array<int, kMembers.size()> seen{};
  bool repeated = false;
  bool rewritten_ours = false;
  std::size_t member = 0;
  const Json::parser_callback_t count_keys = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
    if (depth != 1 || event != Json::parse_event_t::key) return true;
    const auto& key = parsed.get_ref<const std::string&>();
    const auto it = std::ranges::find(kMembers, key);
    const bool ours = it != kMembers.end();
    if (ours && ++seen[it - kMembers.begin()] > 1) repeated = true;
    if (ours &&
        std::ranges::find(relaxed.rewritten_members, member) != relaxed.rewritten_members.end()) {
      rewritten_ours = true;
    }
    ++member;
    return ours;
  };

  Json doc;
  try {
    doc = Json::parse(relaxed.text, count_keys);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (repeated || rewritten_ours || !doc.is_object()) return std::nullopt;

  Settings s;
  const auto text = [&](const char* name, std::string& out) {
    const auto it = doc.find(name);
    if (it == doc.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("id", s.id) || !text("key", s.key) || !text("name", s.name) ||
      !text("quality", s.quality)) {
    return std::nullopt;
  }
  if (const auto it = doc.find("awake"); it != doc.end()) {
    if (it->is_boolean()) {
      s.awake = it->get<bool>();
    } else if (!it->is_null()) {
      return std::nullopt;
    }
  }
  return s;
}

Settings load_settings(Os& os) {
  const std::optional<std::string> bytes = os.read_file(settings_path(os));
  if (!bytes) return {};
  return parse_settings(*bytes).value_or(Settings{});
}

bool fill_in_settings(Settings& s, Os& os) {
  bool changed = false;
  if (s.id.empty()) {
    std::string tail = random_string(os, 18);
    for (char& c : tail) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    s.id = std::string(kIdPrefix) + tail;
    changed = true;
  }
  if (s.key.empty()) {
    s.key = random_string(os, 32);
    changed = true;
  }
  if (trim_unicode_whitespace(s.name).empty()) {
    const std::optional<std::string> computer = os.computer_name();
    s.name = computer && !computer->empty() ? *computer : std::string(kDefaultName);
    changed = true;
  }
  if (!is_quality(s.quality)) {
    s.quality = "mid";
    changed = true;
  }
  return changed;
}

void save_settings(const Settings& s, Os& os) {
  const std::string bytes = serialize_settings(s);
  std::filesystem::path temp = settings_path(os);
  temp.replace_extension("tmp");
  if (!os.write_file(temp, bytes)) return;
  os.replace_file(temp, settings_path(os));
}

}  // namespace vorlix
