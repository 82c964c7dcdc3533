#include "platform/windows/input_sendinput.h"

#include <vector>

#include "platform/windows/win32.h"

namespace vorlix {

// SendInput is called with this record size; it must be the 64-bit INPUT.
static_assert(sizeof(INPUT) == 40);

namespace {

INPUT to_input(const InputRecord& record) {
  INPUT input{};
  if (record.type == InputRecord::Type::mouse) {
    input.type = INPUT_MOUSE;
    input.mi.dx = record.dx;
    input.mi.dy = record.dy;
    // mouseData is a DWORD that carries a signed wheel delta.
    input.mi.mouseData = static_cast<DWORD>(record.mouse_data);
    input.mi.dwFlags = record.flags;
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = record.vk;
    input.ki.wScan = record.scan;
    input.ki.dwFlags = record.flags;
  }
  return input;
}

}  // namespace

void SendInputSink::send_input(std::span<const InputRecord> records) {
  if (records.empty()) return;
  std::vector<INPUT> inputs;
  inputs.reserve(records.size());
  for (const InputRecord& record : records) inputs.push_back(to_input(record));
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

ScreenMetrics SendInputSink::metrics() {
  return ScreenMetrics{GetSystemMetrics(SM_CXSCREEN),        GetSystemMetrics(SM_CYSCREEN),
                       GetSystemMetrics(SM_XVIRTUALSCREEN),  GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

bool SendInputSink::cursor_pos(Point& out) {
  POINT point{};
  if (!GetCursorPos(&point)) return false;
  out = Point{point.x, point.y};
  return true;
}

unsigned SendInputSink::dpi() { return GetDpiForSystem(); }

}  // namespace vorlix
