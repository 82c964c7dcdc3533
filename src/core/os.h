#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vorlix {

// The operating-system services the core needs. Linux and Windows implement
// it; tests use a recording fake.
class Os {
 public:
  virtual ~Os() = default;

  // Value of an environment variable; nullopt when unset or not valid Unicode.
  virtual std::optional<std::string> env(const char* name) = 0;
  // Base folder for the settings folder: APPDATA (Windows) or its Linux
  // stand-in; nullopt when there is none, and the temporary folder is used.
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  virtual std::filesystem::path temp_dir() = 0;
  // The PC's name: COMPUTERNAME, or its stand-in; nullopt when none.
  virtual std::optional<std::string> computer_name() = 0;

  // Files. Every failure is a false/nullopt; nothing throws.
  virtual void create_dirs(const std::filesystem::path& dir) = 0;
  virtual std::optional<std::string> read_file(const std::filesystem::path& file) = 0;
  // Create or truncate, write whole, flush to disk; owner-only where the
  // system has such a notion (the file holds the pairing key).
  virtual bool write_file(const std::filesystem::path& file, std::string_view bytes) = 0;
  // Rename over an existing file.
  virtual bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Fill with cryptographic random bytes; false when the source failed.
  virtual bool random_bytes(std::span<std::uint8_t> out) = 0;

  // Start at log-in: whether the value exists as a text value.
  virtual bool autostart_enabled() = 0;
  // Write (on) or delete (off) the value. On failure the OS error text in the
  // form "message (os error N)"; a failed delete is no failure.
  virtual std::optional<std::string> set_autostart(bool on) = 0;

  // One-shot keep-awake: the system alone, or the system and the display.
  virtual void keep_awake(bool display) = 0;
};

}  // namespace vorlix
