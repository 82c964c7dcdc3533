#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace vorlix {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed
// terminal) end the event loop as the tray's "quit" does, so the program's
// end runs instead of the default sudden death; a second such signal has the
// default effect. One at a time.
class QuitSignals : public QObject {
  Q_OBJECT
 public:
  QuitSignals();
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  int fds_[2] = {-1, -1};  // the handler writes to [1]; the event loop reads [0]
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vorlix
