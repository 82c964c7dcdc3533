/*
 * Carries command calls between a page and the program. The injected script queues
 * window.__shell_invoke calls until the web channel connects, then passes the command name and
 * JSON-encoded arguments to InvokeBridge::invoke. That method checks the window label and the
 * page's current scheme against the grant, parses the arguments and runs the handler. It returns
 * JSON text with an ok flag, which the script turns into a resolved or rejected promise.
 */
#include "shell/qt/invoke_bridge.h"

#include <QFile>

#include <algorithm>

#include "core/json_text.h"

namespace vorlix {

namespace {

// The key is chosen by ok, matching reply.value and reply.error in the page script.
QString answer(bool ok, const Json& value_or_error) {
  Json reply = Json::object();
  reply["ok"] = ok;
  reply[ok ? "value" : "error"] = value_or_error;
  return QString::fromStdString(compact_json(reply));
}

QString rejection(const std::string& text) { return answer(false, Json(text)); }

// %1 becomes the bridge object's name in invoke_bridge_script. The early return stops a second
// injection, since defineProperty leaves __shell_invoke non-writable.
constexpr const char* kPageBridge = R"JS(
(function(){
  'use strict';
  if (window.__shell_invoke) return;
  var waiting = [];
  var shell = null;
  function deliver(call) {
    shell.invoke(call.command, call.args, function(text) {
      var reply;
      try { reply = JSON.parse(text); } catch (e) { call.reject('invalid answer from the shell'); return; }
      if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
    });
  }
  Object.defineProperty(window, '__shell_invoke', {
    value: function(command, args) {
      return new Promise(function(resolve, reject) {
        var text;
        try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
        if (text === undefined) text = 'null';
        var call = {command: String(command), args: text, resolve: resolve, reject: reject};
        if (shell) deliver(call); else waiting.push(call);
      });
    }
  });
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function(channel) {
      shell = channel.objects.%1;
      waiting.splice(0).forEach(deliver);
    });
  }
  connect();
})();
)JS";

}  // namespace

bool InvokeBridge::allowed() const {
  if (std::ranges::find(grant_.windows, label_) == grant_.windows.end()) return false;
  return page_.url().scheme().toStdString() == grant_.scheme;
}

QString InvokeBridge::invoke(const QString& command, const QString& args_json) {
  const std::string name = command.toStdString();
  if (!allowed()) {
    return rejection("command " + name + " not allowed: " + page_.url().toString().toStdString() +
                     " in window \"" + label_ + "\" is not one of the program's own pages");
  }
  // Parsing without exceptions yields a discarded value on bad text, so malformed args become a
  // rejection instead of a throw.
  const Json args = Json::parse(args_json.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return rejection("invalid args for command " + name + ": not JSON");
  if (!handler_) return rejection("command " + name + " not found");
  const auto reply = handler_(name, args);
  // An empty optional from the handler means an unknown command, reported the same way as a
  // missing handler.
  if (!reply) return rejection("command " + name + " not found");
  if (!reply->ok) return rejection(reply->error);
  return answer(true, reply->value);
}

QString invoke_bridge_script() {
  QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString script;
  // If the resource cannot be opened, only the bridge script is returned, without qwebchannel.js.
  if (channel_js.open(QIODevice::ReadOnly)) script = QString::fromUtf8(channel_js.readAll());
  return script + QString::fromUtf8(kPageBridge).arg(QLatin1String(kBridgeObjectName));
}

}  // namespace vorlix
