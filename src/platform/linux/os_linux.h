#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/os.h"

namespace vorlix {

// The Os on Linux: XDG folders, getrandom, an XDG autostart entry for start at
// log-in, and the X11 screen-saver reset for keeping the display awake.
class LinuxOs final : public Os {
 public:
  LinuxOs();
  ~LinuxOs() override;

  std::optional<std::string> env(const char* name) override;
  std::optional<std::filesystem::path> app_data_dir() override;
  std::filesystem::path temp_dir() override;
  std::optional<std::string> computer_name() override;

  void create_dirs(const std::filesystem::path& dir) override;
  std::optional<std::string> read_file(const std::filesystem::path& file) override;
  bool write_file(const std::filesystem::path& file, std::string_view bytes) override;
  bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override;

  bool random_bytes(std::span<std::uint8_t> out) override;

  bool autostart_enabled() override;
  std::optional<std::string> set_autostart(bool on) override;

  void keep_awake(bool display) override;

  // $XDG_CONFIG_HOME/autostart/vorlix-remote.desktop, or under ~/.config.
  std::optional<std::filesystem::path> autostart_entry_path();
  // The entry's text for a program path, Exec line quoted and escaped.
  static std::string autostart_entry(const std::string& program);

 private:
  struct XDisplay;
  std::mutex display_mutex_;
  std::unique_ptr<XDisplay> display_;
};

}  // namespace vorlix
