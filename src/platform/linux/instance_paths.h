#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vorlix {

// Where one user's single-instance lock file and socket live: a folder that no
// other user can write to, so nobody else can take the lock first or put a
// socket of their own in its place.
struct InstancePaths {
  std::string lock;
  std::string socket;
};

struct InstancePlaces {
  std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
  std::string temp_dir;                    // TMPDIR, else /tmp
  uid_t uid = 0;
};

InstancePlaces current_instance_places();

// Files "<stem>.lock" and "<stem>.sock" in the first fit folder: the runtime
// folder as it is, else "<folder_stem>-<uid>" (made with mode 0700, or taken
// when it is already this user's own) in the temporary folder, else in /tmp,
// which keeps the socket's path short whatever TMPDIR is. A folder is fit when
// it is a real folder (not a link), owned by the user, writable by nobody else,
// and short enough for the socket's path to bind. nullopt when none is.
std::optional<InstancePaths> find_instance_paths(const std::string& folder_stem,
                                                 const std::string& stem,
                                                 const InstancePlaces& places);

}  // namespace vorlix
