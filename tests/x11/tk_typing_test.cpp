// Text typed through the X11 sink into a real toolkit's text field: a Tk
// text widget in its own process (wish), which turns key presses into
// characters with its own copy of the keyboard mapping, when its event loop
// gets to them. Run on a private Xvfb.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/input.h"
#include "platform/linux/input_x11.h"
#include "platform/linux/x11_handles.h"
#include "support/xkb_keys.h"

extern char** environ;

namespace vorlix {
namespace {

using Clock = std::chrono::steady_clock;

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The field's process, spoken to over its stdin and stdout.
class TkField {
 public:
  TkField() {
    int to_field[2], from_field[2];
    if (pipe(to_field) != 0 || pipe(from_field) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_field[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_field[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_field[1]);
    posix_spawn_file_actions_addclose(&actions, from_field[0]);
    const char* argv[] = {"wish", TK_TEXT_FIELD_SCRIPT, nullptr};
    const int spawned =
        posix_spawnp(&pid_, "wish", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_field[0]);
    close(from_field[1]);
    to_.reset(fdopen(to_field[1], "w"));
    from_ = from_field[0];
    if (spawned != 0) pid_ = 0;
    ready_ = pid_ != 0 && line() == "ready";
  }

  ~TkField() {
    to_.reset();  // wish ends at the end of its input
    close(from_);
    if (pid_ != 0) waitpid(pid_, nullptr, 0);
  }

  bool ready() const { return ready_; }

  void clear() { ask("clear"); }

  // The field's text once it equals `expected`, or whatever it holds after
  // ten seconds.
  std::string text_once(const std::string& expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string text = from_hex(ask("get"));
    while (text != expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      text = from_hex(ask("get"));
    }
    return text;
  }

 private:
  std::string ask(const char* command) {
    std::fprintf(to_.get(), "%s\n", command);
    std::fflush(to_.get());
    return line();
  }

  // One line of the field's answer; empty once it has ended or after ten
  // seconds of silence.
  std::string line() {
    std::size_t end;
    while ((end = received_.find('\n')) == std::string::npos) {
      pollfd fd{from_, POLLIN, 0};
      char buffer[4096];
      if (poll(&fd, 1, 10'000) <= 0) return {};
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return {};
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    std::string out = received_.substr(0, end);
    received_.erase(0, end + 1);
    return out;
  }

  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  pid_t pid_ = 0;
  std::unique_ptr<FILE, Closer> to_;
  int from_ = -1;
  std::string received_;
  bool ready_ = false;
};

// Characters of several scripts, more distinct ones than the keyboard has
// spare keys, and the ones the keyboard has.
const std::vector<std::string> kTexts = {
    "Grüße aus Köln, Straße und Brücke",
    "ÄÖÜ äöü ß é è ê à ç ñ å ø œ",
    "Съешь же ещё этих мягких французских булок, да выпей чаю",
    "ひらがな カタカナ きょうは いい てんき",
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    "😀 🎉 👍🏽 𝄞",
    "\xef\xbf\xbe\xef\xbf\xbf",  // the non-characters U+FFFE and U+FFFF
    "Zeile eins\nЗдравствуйте\n",
};

// The Xvfb's keyboards: the one XTest's presses come from, and the server's
// own, which stands for a keyboard of the user's.
constexpr const char* kTypingKeyboard = "Virtual core XTEST keyboard";
constexpr const char* kUsersKeyboard = "Xvfb keyboard";

class TkTypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(field_.ready()) << "no Tk text field (wish)";
    ASSERT_TRUE(display_) << "no display";
    typing_ = device_named(display_.get(), kTypingKeyboard);
    users_ = device_named(display_.get(), kUsersKeyboard);
    ASSERT_GT(typing_, 0);
    ASSERT_GT(users_, 0);
  }

  std::map<int, std::string> keys(int device) {
    return device_keys(display_.get(), static_cast<unsigned>(device));
  }

  // Types `text` into the emptied field and gives back what arrived.
  std::string type(X11Input& input, const std::string& text) {
    field_.clear();
    bool mouse_down = false;
    handle_input(mouse_down, Json{{"t", "text"}, {"s", text}}, input);
    return field_.text_once(text);
  }

  TkField field_;
  DisplayPtr display_{XOpenDisplay(nullptr)};
  int typing_ = -1;
  int users_ = -1;
};

TEST_F(TkTypingTest, TextsOfSeveralScriptsArriveByteForByteRoundAfterRound) {
  X11Input input;
  for (int round = 0; round < 4; ++round) {
    for (const std::string& text : kTexts) {
      EXPECT_EQ(type(input, text), text) << "round " << round;
    }
  }
}

// The program started again for each round: its keys are given back and
// taken anew while the field keeps running with what it knew of them.
TEST_F(TkTypingTest, TextsArriveAsSentAcrossRestartsOfTheSink) {
  for (int round = 0; round < 3; ++round) {
    X11Input input;
    for (const std::string& text : kTexts) {
      EXPECT_EQ(type(input, text), text) << "round " << round;
    }
  }
}

// Typing changes the spare keys of the keyboard that XTest presses come from,
// and nothing else: not its other keys, not a keyboard of the user's with a
// layout or key types of its own. The core keyboard is the typing keyboard's
// copy while that is in use. A keyboard without the usual key types is no
// reason to stop typing.
TEST_F(TkTypingTest, OnlyTheTypingKeyboardsSpareKeysChangeWhateverTheKeyboardsHold) {
  struct Row {
    const char* what;
    bool on_users_keyboard;
    const char* setxkbmap;
  };
  for (const Row& row : {Row{"the user's keyboard in German", true, "-layout de"},
                         Row{"the user's keyboard with two groups", true, "-layout fr,ru"},
                         Row{"the typing keyboard in German", false, "-layout de"}}) {
    SCOPED_TRACE(row.what);
    const SavedKeymap typing_saved(typing_), users_saved(users_);
    ASSERT_TRUE(typing_saved.saved() && users_saved.saved());
    const int device = row.on_users_keyboard ? users_ : typing_;
    ASSERT_EQ(run_command("setxkbmap -device " + std::to_string(device) + " " + row.setxkbmap), 0);
    const auto typing_before = keys(typing_);
    const auto typing_real_before =
        device_keys(display_.get(), static_cast<unsigned>(typing_), Keycodes::with_symbols);
    const auto users_before = keys(users_);
    {
      X11Input input;
      for (const std::string& text : kTexts) EXPECT_EQ(type(input, text), text);
      // Every keycode that had symbols of its own is as it was.
      const auto typing_now = keys(typing_);
      auto typing_real_now = typing_now;
      std::erase_if(typing_real_now,
                    [&](const auto& key) { return !typing_real_before.contains(key.first); });
      EXPECT_EQ(key_differences(typing_real_before, typing_real_now), "");
      EXPECT_EQ(key_differences(users_before, keys(users_)), "");
      EXPECT_EQ(key_differences(typing_now, device_keys(display_.get(), XkbUseCoreKbd)), "");
    }
    EXPECT_EQ(key_differences(typing_before, keys(typing_)), "");
    EXPECT_EQ(key_differences(users_before, keys(users_)), "");
  }
}

// A keymap loaded on the display while a phone types (a layout chosen at the
// desktop) empties the spare keys; the texts after it still arrive whole.
TEST_F(TkTypingTest, TextsArriveExactAfterTheKeymapIsReloaded) {
  const SavedKeymap typing_saved(typing_), users_saved(users_);
  X11Input input;
  for (const char* layout : {"", "de", "us"}) {
    if (*layout != 0) {
      ASSERT_EQ(run_command(std::string("setxkbmap -layout ") + layout), 0);
    }
    for (const std::string& text : kTexts) {
      EXPECT_EQ(type(input, text), text) << "after the layout " << layout;
    }
  }
}

}  // namespace
}  // namespace vorlix
