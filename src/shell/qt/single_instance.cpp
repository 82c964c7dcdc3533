#include "shell/qt/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QThread>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/json_text.h"
#include "platform/linux/instance_paths.h"

namespace vorlix {

namespace {

constexpr int kFindAttempts = 40;
constexpr int kFindPauseMs = 25;
constexpr int kHandOverWaitMs = 10'000;
constexpr std::size_t kMaxDisplayPart = 16;

// The display without its screen number (":1.0" and ":1" are one session).
std::string display_part() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "none";
  std::string text(display);
  const auto colon = text.rfind(':');
  if (const auto dot = text.find('.', colon == std::string::npos ? 0 : colon);
      colon != std::string::npos && dot != std::string::npos) {
    text.resize(dot);
  }
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // A display named after a long host name would make the socket's path long.
  if (text.size() > kMaxDisplayPart) {
    text = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
               .toHex()
               .left(kMaxDisplayPart)
               .toStdString();
  }
  return text;
}

// Message of a later start: one line of JSON {"args":[…],"cwd":"…"}.
QByteArray hand_over_message(const std::vector<std::string>& args, const std::string& cwd) {
  Json message = Json::object();
  message["args"] = args;
  message["cwd"] = cwd;
  return QByteArray::fromStdString(compact_json(message)) + '\n';
}

}  // namespace

std::string SingleInstance::instance_name(const std::string& identifier) {
  return identifier + "-" + display_part();
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, QString server_name)
    : lock_(std::move(lock)) {
  // We hold the lock, so a socket left behind by a crashed instance is stale.
  QLocalServer::removeServer(server_name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(server_name);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept_connection);
}

SingleInstance::Claim SingleInstance::claim(const std::string& identifier,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd) {
  // A start either runs or hands over: without a usable lock or socket it runs
  // unguarded rather than not at all.
  const auto unguarded = [](const char* why) {
    std::fprintf(stderr, "single instance: %s; running without the guard\n", why);
    return Claim{Outcome::first, nullptr};
  };
  const std::optional<InstancePaths> paths =
      find_instance_paths(identifier, instance_name(identifier), current_instance_places());
  if (!paths) return unguarded("no folder of this user's own for the lock");
  const QString server_name = QString::fromStdString(paths->socket);
  auto lock = std::make_unique<QLockFile>(QString::fromStdString(paths->lock));
  lock->setStaleLockTime(0);  // only a dead owner makes the lock stale, never its age
  if (lock->tryLock(0)) {
    Claim claim{Outcome::first, std::make_unique<SingleInstance>(std::move(lock), server_name)};
    if (!claim.guard->server_.isListening()) {
      std::fprintf(stderr, "single instance: cannot listen on %s: %s\n", paths->socket.c_str(),
                   qPrintable(claim.guard->server_.errorString()));
    }
    return claim;
  }
  if (lock->error() != QLockFile::LockFailedError) return unguarded("cannot create the lock file");

  // Another instance runs: hand over, and end whether it took the message or not.
  QLocalSocket socket;
  for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
    socket.connectToServer(server_name);
    if (socket.waitForConnected(kFindPauseMs)) break;
    socket.abort();
    QThread::msleep(kFindPauseMs);
  }
  if (socket.state() == QLocalSocket::ConnectedState) {
    socket.write(hand_over_message(args, cwd));
    socket.waitForBytesWritten(kHandOverWaitMs);
    socket.waitForReadyRead(kHandOverWaitMs);  // the acknowledgement
  }
  return Claim{Outcome::handed_over, nullptr};
}

void SingleInstance::accept_connection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine();
      socket->write("1");
      socket->flush();
      const Json message = Json::parse(line.toStdString(), nullptr, false);
      std::vector<std::string> args;
      std::string cwd;
      if (message.is_object()) {
        if (const auto it = message.find("args"); it != message.end() && it->is_array()) {
          for (const auto& a : *it) {
            if (a.is_string()) args.push_back(a.get<std::string>());
          }
        }
        if (const auto it = message.find("cwd"); it != message.end() && it->is_string()) {
          cwd = it->get<std::string>();
        }
      }
      if (released_ && handler_) {
        handler_(args, cwd);
      } else {
        held_.emplace_back(std::move(args), std::move(cwd));
      }
    });
  }
}

void SingleInstance::release_hand_overs() {
  released_ = true;
  auto held = std::move(held_);
  held_.clear();
  if (!handler_) return;
  for (const auto& [args, cwd] : held) handler_(args, cwd);
}

}  // namespace vorlix
