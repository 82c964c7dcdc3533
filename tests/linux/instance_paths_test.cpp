/*
 * Tests find_instance_paths, which picks the folder for an instance's lock file and Unix socket.
 * The table-driven test builds a fresh temporary folder with a "run" and a "tmp" folder for each
 * case, lets the case tamper with them, and checks which folder was chosen. It also checks that a
 * folder other than the runtime one ends up with mode 0700 and that the socket path really binds.
 * A second test makes every given folder too long and expects a short own folder under /tmp.
 */
#include "platform/linux/instance_paths.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "linux/temp_env.h"

namespace vorlix {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The owner given to folders that must belong to another user; changing ownership to it needs
// root.
constexpr uid_t kNobody = 65534;

// Binds a Unix socket at the path: the proof that the path is short enough.
bool binds(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating nul, hence >=; a path that does not fit counts
  // as not binding rather than being cut short.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  // The + 1 copies the nul as well.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  ::unlink(path.c_str());
  return ok;
}

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  // lstat reports a link as itself, not its target.
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  return info.st_mode & 07777;
}

// The lock and socket go to a folder no other user can write, whatever stands
// in the usual places already; the socket's path always binds.
TEST(InstancePaths, ChoosesAFolderOnlyThisUserCanWrite) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path& run, const fs::path& tmp, const std::string& own)> prepare;
    bool runtime_set;
    // "own-1" is the own folder's name with "-1" appended, the next choice when the plain name is
    // unusable.
    std::string expected;  // "run", "own", "own-1": where the files go
    bool needs_root = false;
  };
  const Case cases[] = {
      {"the runtime folder", [](auto&, auto&, auto&) {}, true, "run"},
      {"no runtime folder: an own folder in the temporary folder", [](auto&, auto&, auto&) {},
       false, "own"},
      {"a runtime folder that others can write",
       [](auto& run, auto&, auto&) { fs::permissions(run, fs::perms::all); }, true, "own"},
      {"a runtime folder that is a link",
       [](auto& run, auto& tmp, auto&) {
         // The runtime path becomes a link to a folder that would pass on its own, so only its
         // being a link can make it refused.
         fs::rename(run, tmp / "real-run");
         fs::create_directory_symlink(tmp / "real-run", run);
       },
       true, "own"},
      {"a runtime folder of another user",
       [](auto& run, auto&, auto&) { ASSERT_EQ(::chown(run.c_str(), kNobody, kNobody), 0); }, true,
       "own", true},
      {"the own folder exists already: taken again",
       [](auto&, auto&, auto& own) {
         fs::create_directory(own);
         fs::permissions(own, fs::perms::owner_all);
       },
       false, "own"},
      {"the own folder's name taken by another user's folder",
       [](auto&, auto&, auto& own) {
         fs::create_directory(own);
         ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
       },
       false, "own-1", true},
      {"the own folder's name taken by a link to a folder of ours",
       [](auto&, auto& tmp, auto& own) {
         // The link's target is a private folder of this user, yet "own-1" is expected: a link in
         // the own folder's place is refused even when it points somewhere acceptable.
         fs::create_directory(tmp / "elsewhere", tmp);
         fs::permissions(tmp / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(tmp / "elsewhere", own);
       },
       false, "own-1"},
      {"the own folder's name taken by a file",
       [](auto&, auto&, auto& own) { std::ofstream(own) << "x"; }, false, "own-1"},
      {"the own folder writable by others",
       [](auto&, auto&, auto& own) {
         fs::create_directory(own);
         fs::permissions(own, fs::perms::all);
       },
       false, "own-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases needing files of another user are skipped without root, as chown fails otherwise.
    if (c.needs_root && !root) continue;  // another user's files need root to make
    TempFolder temp;
    const fs::path run = temp.path() / "run";
    const fs::path tmp = temp.path() / "tmp";
    fs::create_directory(run);
    fs::permissions(run, fs::perms::owner_all);
    fs::create_directory(tmp);
    // The own folder is named "<stem>-<uid>" inside the temporary folder.
    const std::string own = (tmp / ("app-" + std::to_string(::getuid()))).string();
    c.prepare(run, tmp, own);

    // runtime_set false passes no runtime folder at all.
    InstancePlaces places{c.runtime_set ? std::optional(run.string()) : std::nullopt, tmp.string(),
                          ::getuid()};
    const auto paths = find_instance_paths("app", "app-_0", places);
    ASSERT_TRUE(paths);
    const std::string folder = c.expected == "run"   ? run.string()
                               : c.expected == "own" ? own
                                                     : own + "-1";
    EXPECT_EQ(paths->lock, folder + "/app-_0.lock");
    EXPECT_EQ(paths->socket, folder + "/app-_0.sock");
    if (c.expected != "run") {
      EXPECT_EQ(mode_of(folder), 0700u);
    }
    EXPECT_TRUE(binds(paths->socket));
  }
}

TEST(InstancePaths, LongFoldersFallBackToAShortOwnFolderInTmp) {
  TempFolder temp;
  // 100 characters in one path component already push any socket path under it past what sun_path
  // holds.
  const fs::path deep = temp.path() / std::string(100, 'd');
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all);
  // A stem of its own keeps this test's folder in /tmp apart from the program's.
  const std::string stem = "vorlix-instance-test-" + std::to_string(::getpid());
  // The fallback is expected directly under /tmp, not under the temporary folder passed in.
  const std::string own = "/tmp/" + stem + "-" + std::to_string(::getuid());

  const auto paths =
      find_instance_paths(stem, "app-_0", {deep.string(), deep.string(), ::getuid()});
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->socket, own + "/app-_0.sock");
  EXPECT_EQ(mode_of(own), 0700u);
  EXPECT_TRUE(binds(paths->socket));
  // The folder lies in the real /tmp, outside TempFolder's cleanup, so it is removed by hand.
  fs::remove_all(own);
}

}  // namespace
}  // namespace vorlix
