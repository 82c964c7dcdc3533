// SendInputSink under wine: the injected records as low-level hooks in this
// process see them.
#include "platform/windows/input_sendinput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desktop.h"

namespace vorlix {
namespace {

namespace flags = input_flags;

// The parts of a KBDLLHOOKSTRUCT that on_key keeps, with the hook's message (WM_KEYDOWN or
// WM_KEYUP in these tests), so the tests can check order, key, scan code and LLKHF flags after the
// fact.
struct KeySeen {
  WPARAM message;
  DWORD vk, scan, flags;
};
// The mouse hook's copy of MSLLHOOKSTRUCT; for wheel events the signed delta sits in the high word
// of mouse_data.
struct MouseSeen {
  WPARAM message;
  POINT pt;
  DWORD mouse_data, flags;
};

// The hook procedures are free functions and cannot reach the fixture, so they append through
// these pointers; SetUp points them at the fixture's vectors and TearDown sets them back to null,
// after which the hooks record nothing.
std::vector<KeySeen>* keys_seen = nullptr;
std::vector<MouseSeen>* mice_seen = nullptr;

// Only HC_ACTION calls carry an event to record; every call, recorded or not, is passed on with
// CallNextHookEx so the input still reaches the rest of the system.
LRESULT CALLBACK on_key(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && keys_seen != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    keys_seen->push_back({message, key->vkCode, key->scanCode, key->flags});
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK on_mouse(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && mice_seen != nullptr) {
    const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    mice_seen->push_back({message, mouse->pt, mouse->mouseData, mouse->flags});
  }
  return CallNextHookEx(nullptr, code, message, data);
}

// Installs both hooks for one test; the hooks run while this thread pumps.
class InputHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine loads its display driver on first need; before that the server
    // knows no desktop area and clips every cursor position to (0, 0).
    POINT ignored;
    GetCursorPos(&ignored);
    // The cursor is placed at kStart before the hooks exist, so this move is never recorded, and
    // the button test can expect its clicks exactly at kStart.
    SetCursorPos(kStart.x, kStart.y);
    testing::pump_for(std::chrono::milliseconds(50));
    keys_seen = &keys;
    mice_seen = &mice;
    // Thread id 0 makes these global low-level hooks; both use the same module handle and this
    // thread's message loop.
    key_hook = SetWindowsHookExW(WH_KEYBOARD_LL, on_key, GetModuleHandleW(nullptr), 0);
    mouse_hook = SetWindowsHookExW(WH_MOUSE_LL, on_mouse, GetModuleHandleW(nullptr), 0);
    // An ASSERT in SetUp skips the test body, so no test runs with a missing hook and waits in
    // vain.
    ASSERT_NE(key_hook, nullptr);
    ASSERT_NE(mouse_hook, nullptr);
  }
  void TearDown() override {
    UnhookWindowsHookEx(key_hook);
    UnhookWindowsHookEx(mouse_hook);
    keys_seen = nullptr;
    mice_seen = nullptr;
  }
  // Gets its result by sending the records, then pumping until at least the expected numbers of
  // key and mouse events arrived (or pump_until's default timeout passed), and then another 50 ms,
  // so that an extra event shows up in the tests' exact size checks.
  void send_and_wait(std::span<const InputRecord> records, std::size_t keys_expected,
                     std::size_t mice_expected) {
    sink.send_input(records);
    testing::pump_until(
        [&] { return keys.size() >= keys_expected && mice.size() >= mice_expected; });
    testing::pump_for(std::chrono::milliseconds(50));  // nothing more arrives
  }

  static constexpr POINT kStart{50, 60};
  SendInputSink sink;
  std::vector<KeySeen> keys;
  std::vector<MouseSeen> mice;
  HHOOK key_hook = nullptr;
  HHOOK mouse_hook = nullptr;
};

// A keyboard record; fields not set here keep InputRecord's defaults.
InputRecord key(std::uint16_t vk, std::uint16_t scan, std::uint32_t f) {
  InputRecord r;
  r.type = InputRecord::Type::keyboard;
  r.vk = vk;
  r.scan = scan;
  r.flags = f;
  return r;
}

// Unlike key(), this leaves type at its default value and sets only movement, wheel data and
// flags.
InputRecord mouse(std::int32_t dx, std::int32_t dy, std::int32_t data, std::uint32_t f) {
  InputRecord r;
  r.dx = dx;
  r.dy = dy;
  r.mouse_data = data;
  r.flags = f;
  return r;
}

TEST_F(InputHooks, KeysArriveInOrderWithTheirFlags) {
  const InputRecord records[] = {
      key(VK_SHIFT, 0, 0),
      key(VK_DELETE, 0, flags::key_extended),
      key(VK_DELETE, 0, flags::key_extended | flags::key_up),
      key(VK_SHIFT, 0, flags::key_up),
  };
  send_and_wait(records, 4, 0);
  ASSERT_EQ(keys.size(), 4u);
  const DWORD vks[] = {VK_SHIFT, VK_DELETE, VK_DELETE, VK_SHIFT};
  const bool up[] = {false, false, true, true};
  const bool extended[] = {false, true, true, false};
  for (std::size_t i = 0; i < 4; ++i) {
    // Windows may report the generic shift as the left one.
    if (vks[i] == VK_SHIFT) {
      EXPECT_TRUE(keys[i].vk == VK_SHIFT || keys[i].vk == VK_LSHIFT) << i;
    } else {
      EXPECT_EQ(keys[i].vk, vks[i]) << i;
    }
    // LLKHF_UP and LLKHF_EXTENDED must mirror key_up and key_extended record by record, and each
    // event must carry LLKHF_INJECTED because it came through SendInput.
    EXPECT_EQ((keys[i].flags & LLKHF_UP) != 0, up[i]) << i;
    EXPECT_EQ((keys[i].flags & LLKHF_EXTENDED) != 0, extended[i]) << i;
    EXPECT_NE(keys[i].flags & LLKHF_INJECTED, 0u) << i;
    EXPECT_EQ(keys[i].message, static_cast<WPARAM>(up[i] ? WM_KEYUP : WM_KEYDOWN)) << i;
  }
}

TEST_F(InputHooks, UnicodeUnitsArriveAsPacketsWithTheirScanCodes) {
  // "ä" and U+1F600 as a surrogate pair, each unit pressed and released.
  const std::uint16_t units[] = {0x00E4, 0xD83D, 0xDE00};
  std::vector<InputRecord> records;
  for (const std::uint16_t u : units) {
    records.push_back(key(0, u, flags::key_unicode));
    records.push_back(key(0, u, flags::key_unicode | flags::key_up));
  }
  // Each of the three units gives a press and a release, so six key events are expected and none
  // from the mouse.
  send_and_wait(records, 6, 0);
  ASSERT_EQ(keys.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(keys[i].vk, static_cast<DWORD>(VK_PACKET)) << i;
    // Events come in pairs per unit, so i / 2 picks its unit: events 0 and 1 carry 0x00E4, events
    // 2 and 3 carry 0xD83D.
    EXPECT_EQ(keys[i].scan, units[i / 2]) << i;
    // Wine leaves LLKHF_UP off the Unicode key-ups; the order tells them apart.
  }
}

TEST_F(InputHooks, WheelDataKeepsItsSign) {
  const InputRecord records[] = {
      mouse(0, 0, 120, flags::wheel),
      mouse(0, 0, -3, flags::hwheel),
  };
  send_and_wait(records, 0, 2);
  ASSERT_EQ(mice.size(), 2u);
  EXPECT_EQ(mice[0].message, static_cast<WPARAM>(WM_MOUSEWHEEL));
  // Casting the high word to short restores the sign: -3 travels as 0xFFFD and reads back as -3.
  EXPECT_EQ(static_cast<short>(HIWORD(mice[0].mouse_data)), 120);
  EXPECT_EQ(mice[1].message, static_cast<WPARAM>(WM_MOUSEHWHEEL));
  EXPECT_EQ(static_cast<short>(HIWORD(mice[1].mouse_data)), -3);
}

TEST_F(InputHooks, AbsoluteMovesLandOnTheVirtualDesktopPixel) {
  const ScreenMetrics m = sink.metrics();
  ASSERT_GT(m.virtual_w, 1);
  ASSERT_GT(m.virtual_h, 1);
  const POINT targets[] = {{m.virtual_x, m.virtual_y},
                           {m.virtual_x + m.virtual_w / 3, m.virtual_y + m.virtual_h / 2},
                           {m.virtual_x + m.virtual_w - 1, m.virtual_y + m.virtual_h - 1}};
  for (const POINT target : targets) {
    // Cleared for each target so that mice holds only the one move this iteration sent.
    mice.clear();
    // The core's normalisation: 0..65535 across the virtual desktop.
    const auto nx = static_cast<std::int32_t>(
        std::lround((target.x - m.virtual_x) * 65535.0 / (m.virtual_w - 1)));
    const auto ny = static_cast<std::int32_t>(
        std::lround((target.y - m.virtual_y) * 65535.0 / (m.virtual_h - 1)));
    const InputRecord move[] = {
        mouse(nx, ny, 0, flags::mouse_move | flags::virtual_desk | flags::absolute)};
    send_and_wait(move, 0, 1);
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_EQ(mice[0].message, static_cast<WPARAM>(WM_MOUSEMOVE));
    // One pixel of tolerance covers rounding on the way from 0..65535 back to pixels.
    EXPECT_NEAR(mice[0].pt.x, target.x, 1);
    EXPECT_NEAR(mice[0].pt.y, target.y, 1);
    Point now;
    // cursor_pos must agree with the hook's point, so the move really placed the cursor.
    ASSERT_TRUE(sink.cursor_pos(now));
    EXPECT_NEAR(now.x, target.x, 1);
    EXPECT_NEAR(now.y, target.y, 1);
  }
}

TEST_F(InputHooks, ButtonsPressAndReleaseWhereTheCursorIs) {
  // Button records carry no coordinates, so all four events must report kStart, where SetUp left
  // the cursor.
  const InputRecord click[] = {mouse(0, 0, 0, flags::right_down), mouse(0, 0, 0, flags::right_up),
                               mouse(0, 0, 0, flags::left_down), mouse(0, 0, 0, flags::left_up)};
  send_and_wait(click, 0, 4);
  ASSERT_EQ(mice.size(), 4u);
  const UINT messages[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mice[i].message, static_cast<WPARAM>(messages[i])) << i;
    EXPECT_EQ(mice[i].pt.x, kStart.x) << i;
    EXPECT_EQ(mice[i].pt.y, kStart.y) << i;
  }
}

}  // namespace
}  // namespace vorlix
