#pragma once

#include "core/os.h"

namespace vorlix {

// The Os of a Windows desktop: the environment, the user's folders, files
// through the W functions, the system's random source, the per-user Run
// value and SetThreadExecutionState. Stateless; safe from any thread.
class WindowsOs final : public Os {
 public:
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
};

}  // namespace vorlix
