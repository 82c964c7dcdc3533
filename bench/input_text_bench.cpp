// Typing speed of "text" messages through handle_input into the X11 sink:
// for texts of several kinds, the time from the message until the X server
// has taken its last key event, as characters a second. Needs an X display
// (scripts/bench-input-text.sh).
//   input_text_bench [--rounds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/input.h"
#include "platform/linux/input_x11.h"
#include "support/utf8_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

struct Kind {
  const char* name;
  std::vector<std::string> texts;  // typed one after another
};

// Seconds for typing every text of `kind` once, each waited for.
double type_all(vorlix::X11Input& input, const Kind& kind) {
  bool mouse_down = false;
  const auto start = Clock::now();
  for (const std::string& text : kind.texts) {
    vorlix::handle_input(mouse_down, vorlix::Json{{"t", "text"}, {"s", text}}, input);
    input.wait_idle();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  std::string ideographs;
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 300; ++cp) ideographs += vorlix::test::utf8_encode(cp);
  const std::vector<Kind> kinds = {
      {"ascii", {"The quick brown fox jumps over the lazy dog, 0123456789 times! (ok?)"}},
      {"german", {"Grüße aus Köln: Äpfel, Öl und Übermut für Straßenbahnfahrer."}},
      {"cyrillic", {"Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖИК В ТУМАНЕ"}},
      {"kana", {"ひらがな カタカナ きょうは いい てんき ですね"}},
      {"ideographs", {ideographs}},
      {"mixed in turn",
       {"Grüße aus Köln, Straße und Brücke", "ÄÖÜ äöü ß é è ê à ç ñ å ø œ",
        "Съешь же ещё этих мягких французских булок, да выпей чаю",
        "ひらがな カタカナ きょうは いい てんき", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "😀 🎉 👍🏽 𝄞", "\xef\xbf\xbe\xef\xbf\xbf", "Zeile eins\nЗдравствуйте\n"}},
  };
  vorlix::X11Input input;
  if (input.metrics().virtual_w == 0) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  for (const Kind& kind : kinds) {
    std::size_t chars = 0;
    for (const std::string& text : kind.texts) chars += characters(text);
    double seconds = 0;
    for (int r = 0; r < rounds; ++r) seconds += type_all(input, kind);
    std::printf("text %s: %.0f characters/s (%zu in %zu texts, %.1f ms)\n", kind.name,
                chars * rounds / seconds, chars, kind.texts.size(), seconds * 1000 / rounds);
  }
  return 0;
}
