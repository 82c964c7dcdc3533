#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/os.h"

namespace vorlix::testing {

// An in-memory Os. The environment drives the folder and the computer name the
// way Windows does: APPDATA is the app-data folder, COMPUTERNAME the name.
// Files live in a map; writing needs the parent folder to exist (create_dirs).
// Fields are public so that tests can arrange and inspect them directly; the
// methods lock, so threads under test may call them.
class FakeOs : public Os {
 public:
  using path = std::filesystem::path;

  FakeOs() { env_vars["APPDATA"] = "C:/Users/test/AppData/Roaming"; }

  // Arrange.
  std::map<std::string, std::string> env_vars;  // absent = unset
  std::set<std::string> invalid_env;            // set but not valid Unicode
  path temp = "C:/Temp";
  bool fail_create_dirs = false;
  bool fail_reads = false;
  bool fail_writes = false;
  bool fail_replace = false;
  bool random_fails = false;
  std::deque<std::uint8_t> random_queue;  // used first; then 0, 1, 2, … counting on
  bool autostart = false;
  std::optional<std::string> autostart_error;  // returned by set_autostart(true)

  // Inspect (and arrange: files and dirs may be pre-filled).
  std::set<path> dirs;
  std::map<path, std::string> files;
  std::vector<std::pair<path, std::string>> writes;  // successful writes, in order
  std::vector<std::pair<path, path>> replaces;       // successful renames
  std::vector<bool> autostart_calls;                 // every set_autostart argument
  std::vector<bool> keep_awake_calls;                // every keep_awake argument
  std::size_t random_requests = 0;

  std::optional<std::string> env(const char* name) override {
    std::lock_guard lock(mutex_);
    if (invalid_env.contains(name)) return std::nullopt;
    const auto it = env_vars.find(name);
    if (it == env_vars.end()) return std::nullopt;
    return it->second;
  }
  std::optional<path> app_data_dir() override {
    auto value = env("APPDATA");
    if (!value) return std::nullopt;
    return path(*value);
  }
  path temp_dir() override { return temp; }
  std::optional<std::string> computer_name() override { return env("COMPUTERNAME"); }

  void create_dirs(const path& dir) override {
    std::lock_guard lock(mutex_);
    if (fail_create_dirs) return;
    for (path p = dir; !p.empty(); p = p.parent_path()) {
      dirs.insert(p);
      if (p == p.parent_path()) break;
    }
  }
  std::optional<std::string> read_file(const path& file) override {
    std::lock_guard lock(mutex_);
    if (fail_reads) return std::nullopt;
    const auto it = files.find(file);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  bool write_file(const path& file, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (fail_writes || !folder_exists(file)) return false;
    files[file] = std::string(bytes);
    writes.emplace_back(file, std::string(bytes));
    return true;
  }
  bool replace_file(const path& from, const path& to) override {
    std::lock_guard lock(mutex_);
    const auto it = files.find(from);
    if (fail_replace || it == files.end() || !folder_exists(to)) return false;
    files[to] = std::move(it->second);
    files.erase(from);
    replaces.emplace_back(from, to);
    return true;
  }

  bool random_bytes(std::span<std::uint8_t> out) override {
    std::lock_guard lock(mutex_);
    ++random_requests;
    if (random_fails) return false;
    for (auto& b : out) {
      if (!random_queue.empty()) {
        b = random_queue.front();
        random_queue.pop_front();
      } else {
        b = counter_++;
      }
    }
    return true;
  }

  bool autostart_enabled() override {
    std::lock_guard lock(mutex_);
    return autostart;
  }
  std::optional<std::string> set_autostart(bool on) override {
    std::lock_guard lock(mutex_);
    autostart_calls.push_back(on);
    if (on && autostart_error) return autostart_error;
    autostart = on;
    return std::nullopt;
  }

  void keep_awake(bool display) override {
    std::lock_guard lock(mutex_);
    keep_awake_calls.push_back(display);
  }

  // The file content at a path, or nullopt.
  std::optional<std::string> file(const path& p) {
    std::lock_guard lock(mutex_);
    const auto it = files.find(p);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }

 private:
  bool folder_exists(const path& file) const {
    const path parent = file.parent_path();
    return parent.empty() || dirs.contains(parent);
  }

  std::recursive_mutex mutex_;
  std::uint8_t counter_ = 0;
};

}  // namespace vorlix::testing
