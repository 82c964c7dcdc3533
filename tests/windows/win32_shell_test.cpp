// The Win32 shell's own pieces: the single-instance hand-over, argument text
// and the icon handle made from the program's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/icon_pixels.h"
#include "shell/win32/command_line.h"
#include "shell/win32/icon_handle.h"
#include "shell/win32/single_instance.h"

namespace vorlix {
namespace {

// Each case goes through hand_over_payload and back through parse_hand_over and must come out
// element for element: no arguments with an empty directory, an empty argument, non-ASCII text, a
// 40000-character argument, quotes and backslashes, and 3000 arguments.
TEST(HandOver, CarriesArgumentsAndDirectoryWhole) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("arg-" + std::to_string(i));
  for (const auto& [args, cwd] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, ""},
           {{"C:\\Program Files\\Vorlix Remote.exe", "--autostart", ""}, "C:\\Users\\Ö ü"},
           {{std::string(40000, 'x'), "\"quoted\" \\back\\", "\xF0\x9F\x98\x80"}, "Z:\\tmp"},
           {many, "C:\\"},
       }) {
    const auto parsed = parse_hand_over(hand_over_payload(args, cwd));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, args);
    EXPECT_EQ(parsed->second, cwd);
  }
}

// parse_hand_over must yield nothing for every payload here: empty or not JSON, an array or an
// empty object, args or cwd missing, args that is not an array of strings, cwd that is not a
// string, or cwd holding a 0xFF byte, which is never valid UTF-8.
TEST(HandOver, AnythingElseIsNoHandOver) {
  for (const char* payload : {"", "garbage", "[]", "{}", R"({"args":["a"]})", R"({"cwd":"c"})",
                              R"({"args":"a","cwd":"c"})", R"({"args":[1],"cwd":"c"})",
                              R"({"args":[],"cwd":5})", "{\"args\":[],\"cwd\":\"\xff\"}"}) {
    EXPECT_FALSE(parse_hand_over(payload)) << payload;
  }
}

TEST(HandOver, ASecondClaimHandsOverToTheFirstWhichDeliversOnceReady) {
  // Putting the process id into the name keeps runs in separate processes from claiming one
  // another's instance.
  const std::string id = "vorlix-test-" + std::to_string(GetCurrentProcessId());
  auto first = SingleInstance::claim(id, {"first"}, "C:\\");
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::first);
  ASSERT_TRUE(first.guard);
  ASSERT_FALSE(first.error);

  // Before the handler is set (the shell is still setting up) it waits.
  const auto second = SingleInstance::claim(id, {"prog.exe", "--autostart"}, "C:\\work");
  EXPECT_EQ(second.outcome, SingleInstance::Outcome::handed_over);
  EXPECT_FALSE(second.guard);

  std::vector<std::pair<std::vector<std::string>, std::string>> received;
  // The hand-over that came before the handler is delivered inside set_handler itself, so received
  // holds it as soon as the call returns.
  first.guard->set_handler([&](const std::vector<std::string>& args, const std::string& cwd) {
    received.emplace_back(args, cwd);
  });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, (std::vector<std::string>{"prog.exe", "--autostart"}));
  EXPECT_EQ(received[0].second, "C:\\work");

  // Once ready, as soon as the sender has been let go.
  SingleInstance::claim(id, {"third"}, "D:\\");
  // Delivery to a ready handler goes through the thread's message queue, so nothing arrives until
  // the queue is pumped below.
  EXPECT_EQ(received.size(), 1u);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].first, std::vector<std::string>{"third"});
}

TEST(CommandLine, UnpairedSurrogatesBecomeReplacementCharacters) {
  // A high surrogate followed by a low one becomes one four-byte sequence, while each unpaired
  // surrogate becomes a replacement character on its own: a low one first, a high one at the end,
  // or a high one followed by another high one.
  EXPECT_EQ(lossy_utf8(L""), "");
  EXPECT_EQ(lossy_utf8(L"--autostart"), "--autostart");
  EXPECT_EQ(lossy_utf8(std::wstring{L'a', 0xD83D, 0xDE00, L'b'}),
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(lossy_utf8(std::wstring{L'-', 0xD800}), "-\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8(std::wstring{0xDC00, L'x', 0xD800, 0xD800}),
            "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(IconHandle, PixelsBecomeAnIconOfTheirSize) {
  // Six pixels of four bytes each, 24 in all, with distinct channel values and only the last pixel
  // transparent, so that a swapped channel or a lost alpha would show in the read-back.
  WindowIcon pixels;
  pixels.width = 3;
  pixels.height = 2;
  for (std::uint8_t i = 0; i < 6; ++i) {
    pixels.rgba.insert(pixels.rgba.end(), {std::uint8_t(10 + i), std::uint8_t(20 + i),
                                           std::uint8_t(30 + i), std::uint8_t(i == 5 ? 0 : 255)});
  }
  const win::UniqueIcon icon = icon_from_pixels(pixels);
  ASSERT_TRUE(icon);
  // Read back the way the program reads its own icon: the same pixels.
  const auto back = win::icon_pixels(icon.get(), 3, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, pixels.rgba);

  EXPECT_FALSE(icon_from_pixels(std::nullopt));
  // 23 bytes, one short of 3 × 2 × 4 = 24.
  pixels.rgba.pop_back();
  EXPECT_FALSE(icon_from_pixels(pixels)) << "fewer bytes than width × height × 4";
}

}  // namespace
}  // namespace vorlix
