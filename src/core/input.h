#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/input_sink.h"
#include "core/json_text.h"

namespace vorlix {

// A member as a double: numbers as they are, anything else 0.0.
double json_number(const Json& d, std::string_view name);
// Drops the fraction, saturating to 64 bits; NaN gives 0.
std::int64_t truncate_saturate64(double v);

struct VirtualKey {
  std::uint16_t vk = 0;
  bool extended = false;
};
// Apple virtual key code to Windows virtual key; nullopt for codes without a key.
std::optional<VirtualKey> apple_key_to_vk(std::int64_t code);

void move_cursor_to(InputSink& sink, double x, double y);
void send_click(InputSink& sink, bool right, std::int64_t n);
// One text message types at most this many characters (a few pages of pasted
// text); the rest is dropped, so a message's records stay bounded.
inline constexpr std::size_t kMaxTextCharacters = 10000;
void send_text(InputSink& sink, std::string_view s);
void send_volume(InputSink& sink, std::string_view v);

// One InputMessage of a phone. The caller holds the mouse_down lock.
void handle_input(bool& mouse_down, const Json& d, InputSink& sink);
// A phone that held the left button has gone: let go of it, so that the
// user's next move at the PC does not drag. The caller holds the mouse_down
// lock; nothing is injected while no phone holds the button.
void release_mouse(bool& mouse_down, InputSink& sink);

}  // namespace vorlix
