#pragma once

#include <QObject>
#include <QString>
#include <QWebEnginePage>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"

namespace vorlix {

// The program's command handler as the shell calls it.
using InvokeHandler =
    std::function<std::optional<InvokeReply>(std::string_view command, const Json& args)>;

// Which pages may call the program's own commands: pages of the program's own
// scheme in the named windows. Checked on every call against the page's
// current address, never against anything the page says.
struct CommandGrant {
  std::vector<std::string> windows;
  std::string scheme;
};

// The native end of window.__shell_invoke for one window's page, reached over
// the page's web channel.
class InvokeBridge final : public QObject {
  Q_OBJECT
 public:
  InvokeBridge(std::string label, QWebEnginePage& page, const CommandGrant& grant,
               const InvokeHandler& handler, QObject* parent)
      : QObject(parent), label_(std::move(label)), page_(page), grant_(grant), handler_(handler) {}

  // Answers {"ok":true,"value":…} or {"ok":false,"error":"…"} as JSON text;
  // the page's bridge turns it into a resolved or rejected promise.
  Q_INVOKABLE QString invoke(const QString& command, const QString& args_json);

 private:
  bool allowed() const;

  std::string label_;
  QWebEnginePage& page_;
  const CommandGrant& grant_;
  const InvokeHandler& handler_;
};

// Page side: qwebchannel.js and the bridge that defines window.__shell_invoke.
// Calls made before the channel is up are queued and sent in order.
QString invoke_bridge_script();
// The name under which the bridge object is published on the channel.
inline constexpr const char* kBridgeObjectName = "vorlixShell";

}  // namespace vorlix
