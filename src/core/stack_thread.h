#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vorlix {

// The packaged context is built on a thread of its own with this stack.
inline constexpr std::size_t kContextStackBytes = 0x800000;  // 8 MiB

// Runs body on a new thread with a stack of stack_bytes and waits for it to
// end. nullopt once the thread has run; the operating system's error text in
// the form "message (os error N)" when the thread could not be started (body
// then never runs). Each platform backend implements it.
std::optional<std::string> run_on_stack_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace vorlix
