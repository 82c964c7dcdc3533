#pragma once

#include <cstdint>
#include <span>

namespace vorlix {

// One injected input record, shaped like a Windows INPUT record.
struct InputRecord {
  enum class Type { mouse, keyboard } type = Type::mouse;
  // mouse
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t mouse_data = 0;
  // keyboard
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  // both
  std::uint32_t flags = 0;

  bool operator==(const InputRecord&) const = default;
};

namespace input_flags {
inline constexpr std::uint32_t mouse_move = 0x0001;
inline constexpr std::uint32_t left_down = 0x0002;
inline constexpr std::uint32_t left_up = 0x0004;
inline constexpr std::uint32_t right_down = 0x0008;
inline constexpr std::uint32_t right_up = 0x0010;
inline constexpr std::uint32_t wheel = 0x0800;
inline constexpr std::uint32_t hwheel = 0x1000;
inline constexpr std::uint32_t virtual_desk = 0x4000;
inline constexpr std::uint32_t absolute = 0x8000;
inline constexpr std::uint32_t key_extended = 0x0001;
inline constexpr std::uint32_t key_up = 0x0002;
inline constexpr std::uint32_t key_unicode = 0x0004;
}  // namespace input_flags

struct ScreenMetrics {
  int primary_w = 0;  // SM_CXSCREEN
  int primary_h = 0;  // SM_CYSCREEN
  int virtual_x = 0;  // SM_XVIRTUALSCREEN
  int virtual_y = 0;
  int virtual_w = 0;
  int virtual_h = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

// Executes record lists and reports the metrics the input logic needs.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // One call per record list; the list is never empty.
  virtual void send_input(std::span<const InputRecord> records) = 0;
  virtual ScreenMetrics metrics() = 0;
  // false when the position cannot be read.
  virtual bool cursor_pos(Point& out) = 0;
  virtual unsigned dpi() = 0;
};

}  // namespace vorlix
