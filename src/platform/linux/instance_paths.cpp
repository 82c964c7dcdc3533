/*
 * Chooses where the single-instance lock file and socket go. current_instance_places reads
 * XDG_RUNTIME_DIR, TMPDIR and the uid, and find_instance_paths uses them. The runtime folder wins
 * when it is absolute, private and short enough; otherwise a per-user folder is made or reused
 * under TMPDIR, then /tmp, with up to eight suffixed names. A folder counts only when lstat shows
 * a real directory owned by the uid with no group or other write bit.
 */
#include "platform/linux/instance_paths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vorlix {

namespace {

// A socket's path and its terminating zero must fit into sockaddr_un.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// Alternatives when another user holds "<folder_stem>-<uid>" already.
constexpr int kOwnFolderTries = 8;

// lstat is used, so a symbolic link to a folder fails S_ISDIR instead of being followed.
bool is_private_folder(const std::string& path, uid_t uid) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string socket_in(const std::string& folder, const std::string& stem) {
  return folder + "/" + stem + ".sock";
}

}  // namespace

InstancePlaces current_instance_places() {
  InstancePlaces places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    places.runtime_dir = runtime;
  }
  const char* temp = std::getenv("TMPDIR");
  // An empty or relative TMPDIR is ignored; only a value starting with '/' replaces /tmp.
  places.temp_dir = temp != nullptr && *temp == '/' ? temp : "/tmp";
  places.uid = ::getuid();
  return places;
}

std::optional<InstancePaths> find_instance_paths(const std::string& folder_stem,
                                                 const std::string& stem,
                                                 const InstancePlaces& places) {
  const auto fits = [&](const std::string& folder) {
    return socket_in(folder, stem).size() <= kMaxSocketPath;
  };
  const auto paths_in = [&](const std::string& folder) {
    return InstancePaths{folder + "/" + stem + ".lock", socket_in(folder, stem)};
  };

  if (const auto& runtime = places.runtime_dir; runtime && runtime->starts_with('/') &&
                                                fits(*runtime) &&
                                                is_private_folder(*runtime, places.uid)) {
    return paths_in(*runtime);
  }

  std::vector<std::string> parents{places.temp_dir};
  if (places.temp_dir != "/tmp") parents.emplace_back("/tmp");
  for (std::string parent : parents) {
    while (parent.size() > 1 && parent.ends_with('/')) parent.pop_back();
    // Trailing slashes were trimmed just above, so "/var/tmp/" gives one slash before the stem.
    const std::string own = parent + "/" + folder_stem + "-" + std::to_string(places.uid);
    for (int n = 0; n < kOwnFolderTries; ++n) {
      const std::string folder = n == 0 ? own : own + "-" + std::to_string(n);
      // Each later try only gets longer, so once one does not fit, the rest of this parent is
      // skipped.
      if (!fits(folder)) break;
      // mkdir never follows a link; what stands there already is checked.
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) break;
      // A folder held by another user fails here, and the next suffix, such as "-1", is tried.
      if (is_private_folder(folder, places.uid)) return paths_in(folder);
    }
  }
  return std::nullopt;
}

}  // namespace vorlix
