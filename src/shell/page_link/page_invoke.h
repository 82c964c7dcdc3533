#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/commands.h"
#include "core/json_text.h"

namespace vorlix {

// The page-to-native call over the web view's message channel. The page
// posts {"id":n,"cmd":"…","args":{…}} as JSON text; the native side posts
// back {"id":n,"ok":true,"value":…} or {"id":n,"ok":false,"error":"…"}.

// Defines window.__shell_invoke(command, args), which returns a promise
// settled by the native side's answer. Runs in every page before its own
// scripts.
std::string invoke_script();

struct PageCall {
  Json id;
  std::string command;
  Json args;  // {} when the page sent none
};
struct PageCallError {
  Json id;
  std::string error;
};
// monostate: nothing that could be answered (not JSON, no usable id): drop it.
using PageMessage = std::variant<std::monostate, PageCall, PageCallError>;
PageMessage parse_page_message(std::string_view text);

std::string reply_value(const Json& id, const Json& value);
std::string reply_error(const Json& id, std::string_view error);

// The program's command handler as the shell calls it. nullopt: not one of
// the program's commands.
using InvokeHandler =
    std::function<std::optional<InvokeReply>(std::string_view command, const Json& args)>;

// Which windows' pages may call the program's commands, when their document
// is one of the program's own pages.
struct CommandGrant {
  std::vector<std::string> windows;
};

// One message from the page in window `label`, whose document is at
// source_url: the reply to post back, or nullopt to drop it. The grant is
// checked against the window and the document's address, never against
// anything the page says.
std::optional<std::string> answer_page_message(std::string_view label, std::string_view source_url,
                                               std::string_view message, const CommandGrant& grant,
                                               const InvokeHandler& handler);

}  // namespace vorlix
