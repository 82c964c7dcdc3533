#include "shell/qt/quit_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>

namespace vorlix {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here: the event loop does the rest.
volatile sig_atomic_t write_fd = -1;

void on_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (write_fd >= 0) (void)!write(write_fd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
  write_fd = fds_[1];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (read(fds_[0], &byte, 1) > 0) {
    }
    // Not quit(): that asks the windows first, and the settings window only hides.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Once only: should the program's end hang, the next signal ends it at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaction(s, &action, nullptr);
  write_fd = -1;
  notifier_.reset();
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace vorlix
