#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace vorlix {

struct AppHandle;

// The answer to one handled call: a value, or the rejection text of a
// missing or mistyped argument.
struct InvokeReply {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when not ok
};

// The command handler for both pages. nullopt: not one of our commands (the
// shell then rejects it as not found). Event-loop thread.
std::optional<InvokeReply> handle_invoke(AppHandle& handle, std::string_view command,
                                         const Json& args);

// Opens https://<maker host> with the system's default handler.
bool open_site(AppHandle& handle);

}  // namespace vorlix
