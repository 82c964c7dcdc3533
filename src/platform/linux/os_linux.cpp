#include "platform/linux/os_linux.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/unicode.h"

namespace vorlix {

namespace {

constexpr const char* kAutostartFile = "vorlix-remote.desktop";

// A file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's error (a late write error shows here).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// Creates or truncates the file with the given mode, writes it whole and
// flushes it to disk. 0 or the errno of the failing step.
int write_whole(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return errno;
  // open's mode applies only to a new file; an older one may be wider.
  if (::fchmod(fd.get(), mode) != 0) return errno;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

std::optional<std::string> plain_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// $XDG_CONFIG_HOME when absolute, else ~/.config (HOME, else the password
// database).
std::optional<std::filesystem::path> config_home() {
  if (auto xdg = plain_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = plain_env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config";
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/' && is_valid_utf8(found->pw_dir)) {
    return std::filesystem::path(found->pw_dir) / ".config";
  }
  return std::nullopt;
}

std::optional<std::string> program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path.string();
}

}  // namespace

// One connection of our own, used only by the keep-awake thread.
struct LinuxOs::XDisplay {
  explicit XDisplay(Display* d) : display(d) {}
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay() { XCloseDisplay(display); }
  Display* display;
};

LinuxOs::LinuxOs() = default;
LinuxOs::~LinuxOs() = default;

std::optional<std::string> LinuxOs::env(const char* name) { return plain_env(name); }

std::optional<std::filesystem::path> LinuxOs::app_data_dir() {
  // An empty APPDATA stays empty: the folder then lands in the working
  // directory, as it does on Windows.
  if (auto appdata = env("APPDATA")) return std::filesystem::path(*appdata);
  return config_home();
}

std::filesystem::path LinuxOs::temp_dir() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

std::optional<std::string> LinuxOs::computer_name() {
  if (auto name = env("COMPUTERNAME")) return name;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !is_valid_utf8(host)) return std::nullopt;
  return std::string(host);
}

void LinuxOs::create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

std::optional<std::string> LinuxOs::read_file(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool LinuxOs::write_file(const std::filesystem::path& file, std::string_view bytes) {
  // Owner-only: the settings file holds the pairing key.
  return write_whole(file, bytes, 0600) == 0;
}

bool LinuxOs::replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable; the data was synced before.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool LinuxOs::random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::filesystem::path> LinuxOs::autostart_entry_path() {
  auto base = config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / kAutostartFile;
}

std::string LinuxOs::autostart_entry(const std::string& program) {
  // Desktop entry Exec rules: inside quotes, " ` $ \ take a backslash and %
  // is doubled; then the string-value escapes apply on top (\ → \\ again).
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string exec;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        exec += "\\\\";
        break;
      case '\n':
        exec += "\\n";
        break;
      case '\t':
        exec += "\\t";
        break;
      case '\r':
        exec += "\\r";
        break;
      default:
        exec += c;
    }
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vorlix Remote\n"
         "Exec=" +
         exec +
         " --autostart\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool LinuxOs::autostart_enabled() {
  const auto file = autostart_entry_path();
  struct stat info {};
  return file && ::stat(file->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> LinuxOs::set_autostart(bool on) {
  // Both directions first make sure of the autostart folder, so a folder that
  // cannot be made is reported when switching off too.
  const auto file = autostart_entry_path();
  if (!file) return os_error_text(ENOENT);
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return os_error_text(ec.value());
  if (!on) {
    ::unlink(file->c_str());  // already gone is fine
    return std::nullopt;
  }
  const auto program = program_path();
  if (!program) return os_error_text(ENOENT);
  const int error = write_whole(*file, autostart_entry(*program), 0644);
  if (error != 0) return os_error_text(error);
  return std::nullopt;
}

void LinuxOs::keep_awake(bool display) {
  // Linux has no one-shot "the system is needed" call: the session's idle
  // suspend is held off only by continuous inhibitor locks, which this
  // program's model of one-shot resets does not use. So without a phone we
  // leave power management alone; with one, resetting the screen saver's idle
  // timer keeps the display (and with it the session) from idling.
  if (!display) return;
  std::lock_guard lock(display_mutex_);
  if (!display_) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;  // no X display: nothing to keep awake
    display_ = std::make_unique<XDisplay>(d);
  }
  XResetScreenSaver(display_->display);
  // A round trip, so the reset has taken effect when the call returns; one
  // every 20 s costs nothing.
  XSync(display_->display, False);
}

}  // namespace vorlix
