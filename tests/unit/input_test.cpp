#include "core/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fake_input.h"

namespace vorlix {
namespace {

using Calls = std::vector<std::vector<InputRecord>>;

InputRecord M(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0,
              std::int32_t data = 0) {
  return InputRecord{.type = InputRecord::Type::mouse,
                     .dx = dx,
                     .dy = dy,
                     .mouse_data = data,
                     .flags = flags};
}
InputRecord K(std::uint16_t vk, std::uint32_t flags, std::uint16_t scan = 0) {
  return InputRecord{.type = InputRecord::Type::keyboard,
                     .vk = vk,
                     .scan = scan,
                     .flags = flags};
}
InputRecord Abs(std::int32_t dx, std::int32_t dy) { return M(0xC001, dx, dy); }
// A unicode unit's press and release.
std::vector<InputRecord> U(std::initializer_list<std::uint16_t> units) {
  std::vector<InputRecord> r;
  for (auto u : units) {
    r.push_back(K(0, 0x0004, u));
    r.push_back(K(0, 0x0006, u));
  }
  return r;
}
std::vector<InputRecord> operator+(std::vector<InputRecord> a,
                                   const std::vector<InputRecord> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string describe(const InputRecord &r) {
  if (r.type == InputRecord::Type::mouse) {
    return "M(" + std::to_string(r.flags) + "," + std::to_string(r.dx) + "," +
           std::to_string(r.dy) + "," + std::to_string(r.mouse_data) + ")";
  }
  return "K(" + std::to_string(r.vk) + "," + std::to_string(r.flags) + "," +
         std::to_string(r.scan) + ")";
}
std::string describe(const Calls &calls) {
  std::string s;
  for (const auto &call : calls) {
    s += "[";
    for (const auto &r : call)
      s += describe(r) + " ";
    s += "]";
  }
  return s;
}

// A 65536-pixel-wide desk maps pixel x to dx x exactly, which keeps the
// expected move targets readable.
constexpr ScreenMetrics kUnitDesk{1920, 1080, 0, 0, 65536, 65536};
constexpr ScreenMetrics kTwoMonitors{1920, 1080, -1920, 0, 3840, 1080};

struct Case {
  const char *json;
  Calls expected;
  ScreenMetrics screen{1920, 1080, 0, 0, 1920, 1080};
  Point cursor{};
  unsigned dpi = 96;
  bool cursor_fails = false;
};

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    FakeInput sink;
    sink.screen = c.screen;
    sink.cursor = c.cursor;
    sink.system_dpi = c.dpi;
    sink.cursor_fails = c.cursor_fails;
    bool mouse_down = false;
    handle_input(mouse_down, Json::parse(c.json), sink);
    EXPECT_EQ(sink.calls, c.expected)
        << c.json << "\n  got:  " << describe(sink.calls)
        << "\n  want: " << describe(c.expected);
  }
}

TEST(HandleInput, IgnoresUnknownOrMalformedKinds) {
  run_cases({
      {R"({})", {}},
      {R"({"t":5})", {}},
      {R"({"t":"Up"})", {}},
      {R"({"t":"quality","v":"high"})", {}},
      {R"({"t":""})", {}},
      {R"({"t":"ping"})", {}},
      {R"(["t","up"])", {}},
      {R"("up")", {}},
  });
}

TEST(HandleInput, DownAndUpSetTheFlagAndPressInPlace) {
  FakeInput sink;
  bool mouse_down = false;
  handle_input(mouse_down, Json::parse(R"({"t":"down","x":0.5})"), sink);
  EXPECT_TRUE(mouse_down);
  handle_input(mouse_down, Json::parse(R"({"t":"move","dx":3})"), sink);
  EXPECT_TRUE(mouse_down) << "only up and down touch the flag";
  handle_input(mouse_down, Json::parse(R"({"t":"up"})"), sink);
  EXPECT_FALSE(mouse_down);
  ASSERT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.calls[0], std::vector{M(0x0002)});
  EXPECT_EQ(sink.calls[2], std::vector{M(0x0004)});
}

TEST(HandleInput, AbsMapsPrimaryFractionsOntoTheVirtualDesk) {
  run_cases({
      // Clamped to the left edge; half height is 540 of 1079 rows.
      {R"({"t":"abs","x":-3,"y":0.5})", {{Abs(0, 32798)}}},
      // x = 1 is the column right of the last one, clamped back onto it.
      {R"({"t":"abs","x":1,"y":1})", {{Abs(65535, 65535)}}},
      {R"({"t":"abs","x":"0.5","y":null})", {{Abs(0, 0)}}},
      // Primary right of a monitor at -1920: its middle lies right of the
      // desk's.
      {R"({"t":"abs","x":0.5,"y":0.5})", {{Abs(49164, 32798)}}, kTwoMonitors},
      {R"({"t":"abs","x":0,"y":0})", {{Abs(32776, 0)}}, kTwoMonitors},
      // Only the JSON value true clicks, and the click is a second call.
      {R"({"t":"abs","x":0,"y":0,"click":true})",
       {{Abs(0, 0)}, {M(0x0002), M(0x0004)}}},
      {R"({"t":"abs","x":0,"y":0,"click":1})", {{Abs(0, 0)}}},
      {R"({"t":"abs","x":0,"y":0,"click":"true"})", {{Abs(0, 0)}}},
      // A degenerate desk counts as one pixel.
      {R"({"t":"abs","x":1,"y":1})", {{Abs(0, 0)}}, {1920, 1080, 0, 0, 0, 1}},
      {R"({"t":"abs","x":1e300,"y":-1e300})", {{Abs(65535, 0)}}},
  });
}

TEST(HandleInput, MoveScalesByDpiFromTheCursor) {
  const Point at{100, 200};
  run_cases({
      {R"({"t":"move","dx":10,"dy":0})", {{Abs(115, 200)}}, kUnitDesk, at, 144},
      {R"({"t":"move","dx":10,"dy":0})", {{Abs(110, 200)}}, kUnitDesk, at, 72},
      {R"({"t":"move","dx":10,"dy":-2})",
       {{Abs(113, 198)}},
       kUnitDesk,
       at,
       120}, // 112.5
      {R"({"t":"move","dx":0.4,"dy":0.6})",
       {{Abs(100, 201)}},
       kUnitDesk,
       at,
       96},
      {R"({"t":"move","dx":10,"dy":4})",
       {{Abs(15, 6)}},
       kUnitDesk,
       at,
       144,
       true},
      {R"({"t":"move","dx":-500,"dy":1e300})",
       {{Abs(0, 65535)}},
       kUnitDesk,
       at,
       96},
  });
}

TEST(HandleInput, ClickCountsAndButtons) {
  const std::vector<InputRecord> left{M(0x0002), M(0x0004)};
  const std::vector<InputRecord> right{M(0x0008), M(0x0010)};
  run_cases({
      {R"({"t":"click"})", {left}},
      {R"({"t":"click","n":-4})", {left}},
      {R"({"t":"click","n":2.9})", {left + left}},
      {R"({"t":"click","n":7})", {left + left + left}},
      {R"({"t":"click","n":1e300})", {left + left + left}},
      {R"({"t":"click","n":"3"})", {left}},
      {R"({"t":"click","b":"Right"})", {left}},
      {R"({"t":"click","b":"right","n":2})", {right + right}},
  });
}

TEST(HandleInput, ScrollTurnsBothWheelsInOneCall) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  run_cases({
      {R"({"t":"scroll","dy":0.25})", {{M(0x0800, 0, 0, 1)}}},
      {R"({"t":"scroll","dy":-0.25})", {{M(0x0800, 0, 0, -1)}}},
      {R"({"t":"scroll","dy":0.2})", {}},
      {R"({"t":"scroll","dx":1.25})", {{M(0x1000, 0, 0, -3)}}},
      {R"({"t":"scroll","dx":0,"dy":0})", {}},
      {R"({"t":"scroll","dx":-30,"dy":60})",
       {{M(0x0800, 0, 0, 120), M(0x1000, 0, 0, 60)}}},
      {R"({"t":"scroll","dx":-1e300,"dy":-1e300})",
       {{M(0x0800, 0, 0, kMin), M(0x1000, 0, 0, kMax)}}},
  });
}

TEST(HandleInput, TextTypesUtf16UnitsAndReturnForLineBreaks) {
  const std::vector<InputRecord> ret{K(0x0D, 0), K(0x0D, 0x0002)};
  run_cases({
      {"{\"t\":\"text\",\"s\":\"a\\r\\nb\"}",
       {U({'a'}) + ret + ret + U({'b'})}},
      {R"({"t":"text","s":"😀"})", {U({0xD83D, 0xDE00})}},
      {R"({"t":"text","s":"Grüße\t"})", {U({'G', 'r', 0xFC, 0xDF, 'e', '\t'})}},
      {R"({"t":"text","s":""})", {}},
      {R"({"t":"text","s":7})", {}},
      {R"({"t":"text"})", {}},
  });
}

TEST(SendText, MalformedUtf8TypesReplacementCharacters) {
  FakeInput sink;
  send_text(sink, "a\xff\xe2\x82");
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls[0], U({'a', 0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(SendText, TypesAtMostTheCapAndLogsWhatItDrops) {
  const std::size_t cap = kMaxTextCharacters;
  struct Row {
    std::string text;
    std::size_t records;  // in the one call
    bool logged;
  };
  // A surrogate pair is one character; a line break two records like any other.
  for (const Row &r : {Row{std::string(cap, 'a'), 2 * cap, false},
                       Row{std::string(cap - 1, '\n') + "😀", 2 * (cap - 1) + 4, false},
                       Row{std::string(cap - 1, 'b') + "😀c", 2 * (cap - 1) + 4, true},
                       Row{std::string(5 << 20, 'x'), 2 * cap, true}}) {
    FakeInput sink;
    testing::internal::CaptureStderr();
    send_text(sink, r.text);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].size(), r.records);
    EXPECT_EQ(log.empty(), !r.logged) << log;
  }
  FakeInput sink;
  send_text(sink, std::string(3 * cap, 'y'));
  EXPECT_EQ(sink.calls[0].back(), K(0, 0x0006, 'y'));
}

TEST(HandleInput, VolumeKeys) {
  const auto press = [](std::uint16_t vk) {
    return std::vector{K(vk, 0x0001), K(vk, 0x0003)};
  };
  run_cases({
      {R"({"t":"vol","v":"up"})", {press(0xAF) + press(0xAF) + press(0xAF)}},
      {R"({"t":"vol","v":"down"})", {press(0xAE) + press(0xAE) + press(0xAE)}},
      {R"({"t":"vol","v":"UP"})", {press(0xAD)}},
      {R"({"t":"vol"})", {press(0xAD)}},
  });
}

TEST(HandleInput, KeysWithModifiers) {
  const auto tap = [](std::uint16_t vk) {
    return std::vector{K(vk, 0), K(vk, 0x0002)};
  };
  const auto down = [](std::uint16_t vk) { return K(vk, 0); };
  const auto up = [](std::uint16_t vk) { return K(vk, 0x0002); };
  run_cases({
      {R"({"t":"key","code":36})", {tap(0x0D)}},
      {R"({"t":"key","code":76})", {tap(0x0D)}},
      {R"({"t":"key","code":117})", {{K(0x2E, 0x0001), K(0x2E, 0x0003)}}},
      {R"({"t":"key","code":0.9})", {tap('A')}},
      {R"({"t":"key","code":"12"})", {tap('A')}},
      {R"({"t":"key","code":10,"mods":["shift"]})", {}},
      {R"({"t":"key","code":52,"mods":["shift"]})", {}},
      {R"({"t":"key","code":127,"mods":["shift"]})", {}},
      {R"({"t":"key","code":-1,"mods":["shift"]})", {}},
      {R"({"t":"key","code":1e300})", {}},
      {R"({"t":"key","code":0,"mods":["shift","ctrl"]})",
       {{down(0x10), down(0x11), down('A'), up('A'), up(0x11), up(0x10)}}},
      {R"({"t":"key","code":0,"mods":["cmd","ctrl"]})",
       {{down(0x11), down('A'), up('A'), up(0x11)}}},
      {R"({"t":"key","code":0,"mods":["ctrl","alt","cmd"]})",
       {{down(0x11), down(0x12), down(0x11), down('A'), up('A'), up(0x11),
         up(0x12), up(0x11)}}},
      // De-duplication looks at the kept keys, so a skipped word between
      // two equal modifiers does not keep both.
      {R"({"t":"key","code":0,"mods":["alt","fn","alt"]})",
       {{down(0x12), down('A'), up('A'), up(0x12)}}},
      {R"({"t":"key","code":0,"mods":["hyper",5,"alt"]})",
       {{down(0x12), down('A'), up('A'), up(0x12)}}},
      {R"({"t":"key","code":0,"mods":"shift"})", {tap('A')}},
      {R"({"t":"key","code":0,"mods":["Shift"]})", {tap('A')}},
  });
}

TEST(AppleKeyMap, CoversTheUsedCodesOnly) {
  int mapped = 0;
  for (std::int64_t code = 0; code <= 126; ++code)
    mapped += apple_key_to_vk(code).has_value();
  EXPECT_EQ(mapped, 127 - 1 /*10*/ - 1 /*52*/ - 22 /*54..75*/ - 19 /*77..95*/ -
                        1 - 5 - 1 - 3);
  struct Row {
    std::int64_t code;
    std::uint16_t vk;
    bool extended;
  };
  for (const Row &r :
       {Row{0, 'A', false}, Row{22, '6', false}, Row{24, 0xBB, false},
        Row{50, 0xC0, false}, Row{51, 0x08, false}, Row{53, 0x1B, false},
        Row{99, 0x72, false}, Row{111, 0x7B, false}, Row{115, 0x24, true},
        Row{118, 0x73, false}, Row{122, 0x70, false}, Row{126, 0x26, true}}) {
    const auto vk = apple_key_to_vk(r.code);
    ASSERT_TRUE(vk) << r.code;
    EXPECT_EQ(vk->vk, r.vk) << r.code;
    EXPECT_EQ(vk->extended, r.extended) << r.code;
  }
  for (std::int64_t code :
       {10, 52, 54, 75, 77, 95, 102, 104, 108, 110, 112, 114, 127, -1}) {
    EXPECT_FALSE(apple_key_to_vk(code)) << code;
  }
}

TEST(JsonNumber, ReadsOnlyNumberMembersOfObjects) {
  const Json d = Json::parse(
      R"({"i":-5,"u":18446744073709551615,"f":2.5,"s":"3","b":true,"n":null,"a":[1],"o":{}})");
  EXPECT_EQ(json_number(d, "i"), -5.0);
  EXPECT_EQ(json_number(d, "u"), 18446744073709551615.0);
  EXPECT_EQ(json_number(d, "f"), 2.5);
  for (const char *name : {"s", "b", "n", "a", "o", "missing"}) {
    EXPECT_EQ(json_number(d, name), 0.0) << name;
  }
  EXPECT_EQ(json_number(Json::parse("[1,2]"), "0"), 0.0);
  EXPECT_EQ(json_number(Json(3), "x"), 0.0);
}

TEST(TruncateSaturate64, DropsTheFractionAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    double in;
    std::int64_t out;
  };
  for (const Row &r :
       {Row{2.9, 2}, Row{-2.9, -2}, Row{-0.5, 0}, Row{std::nan(""), 0},
        Row{9.3e18, kMax}, Row{9223372036854775808.0, kMax},
        Row{-9223372036854775808.0, kMin}, Row{-1e300, kMin},
        Row{INFINITY, kMax}, Row{9223372036854774784.0, 9223372036854774784}}) {
    EXPECT_EQ(truncate_saturate64(r.in), r.out) << r.in;
  }
}

} // namespace
} // namespace vorlix
