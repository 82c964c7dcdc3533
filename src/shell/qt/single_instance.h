#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlix {

using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// One running instance per user and desktop session: a lock file decides who
// runs, a local socket carries a later start's arguments and working folder to
// the one that runs. Both are named after the application identifier.
class SingleInstance final : public QObject {
 public:
  enum class Outcome { first, handed_over };

  // "<identifier>-<display>": a session on X is its display, as a log-in
  // session is on other systems. The folder is the user's own.
  static std::string instance_name(const std::string& identifier);

  // Takes the lock, or hands args and cwd to the running instance (waiting at
  // most 10 s for it to take them). When the lock cannot be had at all, the
  // start runs without a guard.
  struct Claim {
    Outcome outcome = Outcome::first;
    std::unique_ptr<SingleInstance> guard;  // when first and guarded
  };
  static Claim claim(const std::string& identifier, const std::vector<std::string>& args,
                     const std::string& cwd);

  // Hand-overs are delivered only once released (after the set-up step), and
  // then in arrival order, on the event-loop thread.
  void set_handler(SecondInstanceHandler handler) { handler_ = std::move(handler); }
  void release_hand_overs();

  // Listens for later starts; the lock must already be held.
  SingleInstance(std::unique_ptr<QLockFile> lock, QString server_name);

 private:
  void accept_connection();

  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  SecondInstanceHandler handler_;
  bool released_ = false;
  std::vector<std::pair<std::vector<std::string>, std::string>> held_;
};

}  // namespace vorlix
