#include "core/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/round_saturate.h"

namespace vorlix {
namespace {

namespace flags = input_flags;

constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkControl = 0x11;
constexpr std::uint16_t kVkMenu = 0x12;
constexpr std::uint16_t kVkVolumeMute = 0xAD;
constexpr std::uint16_t kVkVolumeDown = 0xAE;
constexpr std::uint16_t kVkVolumeUp = 0xAF;

InputRecord mouse(std::uint32_t f, std::int32_t dx = 0, std::int32_t dy = 0,
                  std::int32_t data = 0) {
  return InputRecord{
      .type = InputRecord::Type::mouse, .dx = dx, .dy = dy, .mouse_data = data, .flags = f};
}

InputRecord key(std::uint16_t vk, std::uint32_t f, std::uint16_t scan = 0) {
  return InputRecord{.type = InputRecord::Type::keyboard, .vk = vk, .scan = scan, .flags = f};
}

void send(InputSink& sink, const std::vector<InputRecord>& records) {
  if (!records.empty()) sink.send_input(records);
}

// Index = Apple virtual key code; vk 0 = no key. Apple numbers keys by their
// position on its own boards, hence the irregular order.
struct KeyEntry {
  std::uint16_t vk;
  bool extended;
};
constexpr std::array<KeyEntry, 127> kAppleKeys = [] {
  std::array<KeyEntry, 127> t{};
  auto set = [&t](int code, std::uint16_t vk, bool ext = false) { t[code] = {vk, ext}; };
  set(0, 'A'), set(1, 'S'), set(2, 'D'), set(3, 'F'), set(4, 'H'), set(5, 'G');
  set(6, 'Z'), set(7, 'X'), set(8, 'C'), set(9, 'V'), set(11, 'B'), set(12, 'Q');
  set(13, 'W'), set(14, 'E'), set(15, 'R'), set(16, 'Y'), set(17, 'T');
  set(18, '1'), set(19, '2'), set(20, '3'), set(21, '4'), set(22, '6'), set(23, '5');
  set(24, 0xBB), set(25, '9'), set(26, '7'), set(27, 0xBD), set(28, '8'), set(29, '0');
  set(30, 0xDD), set(31, 'O'), set(32, 'U'), set(33, 0xDB), set(34, 'I'), set(35, 'P');
  set(36, kVkReturn), set(37, 'L'), set(38, 'J'), set(39, 0xDE), set(40, 'K');
  set(41, 0xBA), set(42, 0xDC), set(43, 0xBC), set(44, 0xBF), set(45, 'N'), set(46, 'M');
  set(47, 0xBE), set(48, 0x09), set(49, 0x20), set(50, 0xC0), set(51, 0x08), set(53, 0x1B);
  set(76, kVkReturn);
  set(96, 0x74), set(97, 0x75), set(98, 0x76), set(99, 0x72), set(100, 0x77), set(101, 0x78);
  set(103, 0x7A), set(109, 0x79), set(111, 0x7B);
  set(115, 0x24, true), set(116, 0x21, true), set(117, 0x2E, true), set(118, 0x73);
  set(119, 0x23, true), set(120, 0x71), set(121, 0x22, true), set(122, 0x70);
  set(123, 0x25, true), set(124, 0x27, true), set(125, 0x28, true), set(126, 0x26, true);
  return t;
}();

std::optional<std::uint16_t> modifier_vk(std::string_view word) {
  if (word == "shift") return kVkShift;
  if (word == "ctrl" || word == "cmd") return kVkControl;
  if (word == "alt") return kVkMenu;
  return std::nullopt;
}

// A member's string value, or the empty text for anything else.
std::string_view json_text_member(const Json& d, const char* name) {
  if (!d.is_object()) return {};
  auto it = d.find(name);
  if (it == d.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

bool json_is_true(const Json& d, const char* name) {
  if (!d.is_object()) return false;
  auto it = d.find(name);
  return it != d.end() && it->is_boolean() && it->get<bool>();
}

// Next code point of UTF-8 text; a malformed sequence yields U+FFFD for its
// first byte so that typing never stalls on bad input.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void add_unicode_unit(std::vector<InputRecord>& out, std::uint16_t unit) {
  out.push_back(key(0, flags::key_unicode, unit));
  out.push_back(key(0, flags::key_unicode | flags::key_up, unit));
}

void handle_key(const Json& d, InputSink& sink) {
  std::vector<std::string_view> words;
  if (auto it = d.find("mods"); it != d.end() && it->is_array()) {
    for (const Json& m : *it) {
      if (m.is_string()) words.push_back(m.get_ref<const std::string&>());
    }
  }
  const auto key_vk = apple_key_to_vk(truncate_saturate64(json_number(d, "code")));
  if (!key_vk) return;

  std::vector<std::uint16_t> mods;
  for (std::string_view w : words) {
    const auto vk = modifier_vk(w);
    if (vk && (mods.empty() || mods.back() != *vk)) mods.push_back(*vk);
  }

  std::vector<InputRecord> records;
  records.reserve(mods.size() * 2 + 2);
  for (std::uint16_t vk : mods) records.push_back(key(vk, 0));
  const std::uint32_t ext = key_vk->extended ? flags::key_extended : 0;
  records.push_back(key(key_vk->vk, ext));
  records.push_back(key(key_vk->vk, flags::key_up | ext));
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) records.push_back(key(*it, flags::key_up));
  send(sink, records);
}

}  // namespace

double json_number(const Json& d, std::string_view name) {
  if (!d.is_object()) return 0.0;
  auto it = d.find(name);
  if (it == d.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

std::int64_t truncate_saturate64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; everything at or above it saturates.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::optional<VirtualKey> apple_key_to_vk(std::int64_t code) {
  if (code < 0 || code >= static_cast<std::int64_t>(kAppleKeys.size())) return std::nullopt;
  const KeyEntry& e = kAppleKeys[static_cast<std::size_t>(code)];
  if (e.vk == 0) return std::nullopt;
  return VirtualKey{e.vk, e.extended};
}

void move_cursor_to(InputSink& sink, double x, double y) {
  const ScreenMetrics m = sink.metrics();
  // Doubles throughout: metrics from a broken backend must not overflow ints.
  const double vx = m.virtual_x;
  const double vy = m.virtual_y;
  const double w = m.virtual_w < 2 ? 1.0 : m.virtual_w;
  const double h = m.virtual_h < 2 ? 1.0 : m.virtual_h;
  x = std::clamp(x, vx, vx + w - 1);
  y = std::clamp(y, vy, vy + h - 1);
  const std::int32_t nx = round_saturate32((x - vx) * 65535 / std::max(w - 1, 1.0));
  const std::int32_t ny = round_saturate32((y - vy) * 65535 / std::max(h - 1, 1.0));
  const InputRecord r = mouse(flags::mouse_move | flags::virtual_desk | flags::absolute, nx, ny);
  sink.send_input({&r, 1});
}

void send_click(InputSink& sink, bool right, std::int64_t n) {
  const std::int64_t k = std::clamp<std::int64_t>(n, 1, 3);
  const std::uint32_t down = right ? flags::right_down : flags::left_down;
  const std::uint32_t up = right ? flags::right_up : flags::left_up;
  std::vector<InputRecord> records;
  for (std::int64_t i = 0; i < k; ++i) {
    records.push_back(mouse(down));
    records.push_back(mouse(up));
  }
  send(sink, records);
}

void send_text(InputSink& sink, std::string_view s) {
  std::vector<InputRecord> records;
  records.reserve(std::min<std::size_t>(s.size(), kMaxTextCharacters) * 2);
  std::size_t typed = 0;
  std::size_t i = 0;
  while (i < s.size() && typed < kMaxTextCharacters) {
    ++typed;
    const char32_t cp = next_code_point(s, i);
    if (cp == U'\n' || cp == U'\r') {
      records.push_back(key(kVkReturn, 0));
      records.push_back(key(kVkReturn, flags::key_up));
    } else if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      add_unicode_unit(records, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      add_unicode_unit(records, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      add_unicode_unit(records, static_cast<std::uint16_t>(cp));
    }
  }
  if (i < s.size()) {
    std::size_t dropped = 0;
    for (; i < s.size(); ++dropped) next_code_point(s, i);
    std::fprintf(stderr, "text input: typed the first %zu characters, dropped %zu more\n",
                 kMaxTextCharacters, dropped);
  }
  send(sink, records);
}

void send_volume(InputSink& sink, std::string_view v) {
  std::uint16_t vk = kVkVolumeMute;
  int presses = 1;
  if (v == "up") {
    vk = kVkVolumeUp, presses = 3;
  } else if (v == "down") {
    vk = kVkVolumeDown, presses = 3;
  }
  std::vector<InputRecord> records;
  for (int i = 0; i < presses; ++i) {
    records.push_back(key(vk, flags::key_extended));
    records.push_back(key(vk, flags::key_extended | flags::key_up));
  }
  send(sink, records);
}

void handle_input(bool& mouse_down, const Json& d, InputSink& sink) {
  if (!d.is_object()) return;
  auto t_it = d.find("t");
  if (t_it == d.end() || !t_it->is_string()) return;
  const std::string& t = t_it->get_ref<const std::string&>();

  if (t == "up") {
    mouse_down = false;
    const InputRecord r = mouse(flags::left_up);
    sink.send_input({&r, 1});
  } else if (t == "down") {
    mouse_down = true;
    const InputRecord r = mouse(flags::left_down);
    sink.send_input({&r, 1});
  } else if (t == "abs") {
    const double x = std::clamp(json_number(d, "x"), 0.0, 1.0);
    const double y = std::clamp(json_number(d, "y"), 0.0, 1.0);
    const ScreenMetrics m = sink.metrics();
    move_cursor_to(sink, m.primary_w * x, m.primary_h * y);
    if (json_is_true(d, "click")) send_click(sink, false, 1);
  } else if (t == "move") {
    const double dx = json_number(d, "dx");
    const double dy = json_number(d, "dy");
    Point cursor;
    if (!sink.cursor_pos(cursor)) cursor = Point{};
    const double k = std::max(sink.dpi() / 96.0, 1.0);
    move_cursor_to(sink, cursor.x + dx * k, cursor.y + dy * k);
  } else if (t == "click") {
    send_click(sink, json_text_member(d, "b") == "right", truncate_saturate64(json_number(d, "n")));
  } else if (t == "scroll") {
    const std::int32_t v = round_saturate32(2 * json_number(d, "dy"));
    const std::int32_t h = round_saturate32(-2 * json_number(d, "dx"));
    std::vector<InputRecord> records;
    if (v != 0) records.push_back(mouse(flags::wheel, 0, 0, v));
    if (h != 0) records.push_back(mouse(flags::hwheel, 0, 0, h));
    send(sink, records);
  } else if (t == "text") {
    send_text(sink, json_text_member(d, "s"));
  } else if (t == "vol") {
    send_volume(sink, json_text_member(d, "v"));
  } else if (t == "key") {
    handle_key(d, sink);
  }
}

void release_mouse(bool& mouse_down, InputSink& sink) {
  if (!mouse_down) return;
  mouse_down = false;
  const InputRecord r = mouse(flags::left_up);
  sink.send_input({&r, 1});
}

}  // namespace vorlix
