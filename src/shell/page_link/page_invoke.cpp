#include "shell/page_link/page_invoke.h"

#include <algorithm>

#include "shell/page_link/page_origin.h"

namespace vorlix {

namespace {

constexpr const char* kInvokeScript = R"JS(
(function(){
  'use strict';
  var view = window.chrome && window.chrome.webview;
  if (!view || window.__shell_invoke) return;
  var next = 1;
  var waiting = new Map();
  view.addEventListener('message', function(event) {
    var reply = event.data;
    if (typeof reply === 'string') { try { reply = JSON.parse(reply); } catch (e) { return; } }
    if (!reply || typeof reply !== 'object' || !waiting.has(reply.id)) return;
    var call = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
  });
  Object.defineProperty(window, '__shell_invoke', {
    value: function(command, args) {
      return new Promise(function(resolve, reject) {
        var id = next++;
        var text;
        try {
          text = JSON.stringify({id: id, cmd: String(command), args: args === undefined ? {} : args});
        } catch (e) { reject(String(e)); return; }
        waiting.set(id, {resolve: resolve, reject: reject});
        try { view.postMessage(text); } catch (e) { waiting.delete(id); reject(String(e)); }
      });
    }
  });
})();
)JS";

// The page's text may hold anything; invalid UTF-8 in an error text must not
// make the reply unwritable.
std::string write(const Json& reply) {
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string invoke_script() { return kInvokeScript; }

PageMessage parse_page_message(std::string_view text) {
  const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::monostate{};
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::monostate{};
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return PageCallError{*id, "invalid call: no command name"};
  }
  const auto args = message.find("args");
  return PageCall{*id, cmd->get<std::string>(), args == message.end() ? Json::object() : *args};
}

std::string reply_value(const Json& id, const Json& value) {
  return write(Json{{"id", id}, {"ok", true}, {"value", value}});
}

std::string reply_error(const Json& id, std::string_view error) {
  return write(Json{{"id", id}, {"ok", false}, {"error", std::string(error)}});
}

std::optional<std::string> answer_page_message(std::string_view label, std::string_view source_url,
                                               std::string_view message, const CommandGrant& grant,
                                               const InvokeHandler& handler) {
  const PageMessage parsed = parse_page_message(message);
  if (const auto* error = std::get_if<PageCallError>(&parsed)) {
    return reply_error(error->id, error->error);
  }
  const auto* call = std::get_if<PageCall>(&parsed);
  if (call == nullptr) return std::nullopt;
  const bool granted = std::ranges::find(grant.windows, label) != grant.windows.end();
  if (!granted || !is_own_page(source_url)) {
    return reply_error(call->id, "command " + call->command +
                                     " not allowed: " + std::string(source_url) + " in window \"" +
                                     std::string(label) +
                                     "\" is not one of the program's own pages");
  }
  if (!handler) return reply_error(call->id, "command " + call->command + " not found");
  const auto reply = handler(call->command, call->args);
  if (!reply) return reply_error(call->id, "command " + call->command + " not found");
  if (!reply->ok) return reply_error(call->id, reply->error);
  return reply_value(call->id, reply->value);
}

}  // namespace vorlix
