/*
 * Tests LinuxOs with HOME pointed into a temporary folder and XDG_CONFIG_HOME and APPDATA unset,
 * all restored by ScopedEnv afterwards. It covers the settings folder's order of choice, reading
 * environment values with a UTF-8 check, the computer name, settings written through a temporary
 * file with owner-only rights, file failures returned as values, random bytes, the autostart
 * desktop entry from creation to deletion, and keep_awake without a display.
 */
#include "platform/linux/os_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "linux/temp_env.h"

namespace vorlix {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// stat follows links, so a link reports its target's mode.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

class LinuxOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", (temp.path() / "home").string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("APPDATA", std::nullopt);
  }
  TempFolder temp;
  ScopedEnv env;
  // os is built before SetUp changes the environment, so these tests pass only if LinuxOs reads
  // the environment at each call.
  LinuxOs os;
};

TEST_F(LinuxOsTest, AppDataFolderFollowsAppDataThenXdgThenHome) {
  const std::string home = (temp.path() / "home").string();
  struct Case {
    std::optional<std::string> appdata, xdg;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/data/app", "/xdg", "/data/app"},
      {"", "/xdg", ""},  // empty: the settings folder lands in the working directory
      {std::nullopt, "/xdg", "/xdg"},
      {std::nullopt, "", home + "/.config"},
      {std::nullopt, "relative", home + "/.config"},  // XDG allows only absolute paths
      {std::nullopt, std::nullopt, home + "/.config"},
      {"\xFF", std::nullopt, home + "/.config"},  // not valid UTF-8: as if unset
  };
  for (const auto& c : cases) {
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    // Each failure is labelled with the APPDATA value it came from.
    EXPECT_EQ(os.app_data_dir(), c.expected) << c.appdata.value_or("(unset)");
  }
}

TEST_F(LinuxOsTest, EnvironmentAndComputerName) {
  // A valid two-byte UTF-8 sequence passes through unchanged; the lone lead byte below is reported
  // as absent.
  env.set("VORLIX_TEST_VALUE", "B\xC3\xBCro");
  EXPECT_EQ(os.env("VORLIX_TEST_VALUE"), "B\xC3\xBCro");
  env.set("VORLIX_TEST_VALUE", "\xC3");
  EXPECT_EQ(os.env("VORLIX_TEST_VALUE"), std::nullopt);
  env.set("VORLIX_TEST_VALUE", std::nullopt);
  EXPECT_EQ(os.env("VORLIX_TEST_VALUE"), std::nullopt);

  // COMPUTERNAME is used even when empty; only when it is unset does the host name apply.
  env.set("COMPUTERNAME", "Werkstatt");
  EXPECT_EQ(os.computer_name(), "Werkstatt");
  env.set("COMPUTERNAME", "");
  EXPECT_EQ(os.computer_name(), "");
  env.set("COMPUTERNAME", std::nullopt);
  char host[256] = {};
  // Passing one byte less than the buffer keeps a final nul, since gethostname need not terminate
  // a truncated name.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(os.computer_name(), std::string(host));
}

TEST_F(LinuxOsTest, SettingsFileIsOwnerOnlyAndReplacedWhole) {
  env.set("APPDATA", temp.path().string());
  const auto folder = temp.path() / "Vorlix Remote";
  Settings s = {"qd-remote-x", "k", "n", "mid", std::nullopt};
  save_settings(s, os);
  EXPECT_EQ(os.read_file(folder / "settings.json"), serialize_settings(s));
  EXPECT_EQ(mode_of(folder / "settings.json"), 0600u);
  // No temporary file is left after the replacement.
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.tmp"));

  // A leftover temporary file with wider rights does not keep them.
  { std::ofstream(folder / "settings.tmp") << "old and longer than the new content"; }
  ::chmod((folder / "settings.tmp").c_str(), 0644);
  s.quality = "low";
  save_settings(s, os);
  EXPECT_EQ(os.read_file(folder / "settings.json"), serialize_settings(s));
  // 0600 again although the leftover was 0644, and the content matches exactly although the
  // leftover was longer: the old temporary file's rights and tail are not carried over.
  EXPECT_EQ(mode_of(folder / "settings.json"), 0600u);
  EXPECT_EQ(load_settings(os), s);
}

TEST_F(LinuxOsTest, FileFailuresAreValues) {
  const auto file = temp.path() / "plain";
  EXPECT_EQ(os.read_file(file), std::nullopt);
  ASSERT_TRUE(os.write_file(file, "x"));
  // Writing below a regular file fails with false rather than throwing.
  EXPECT_FALSE(os.write_file(file / "below", "x"));  // parent is a file
  EXPECT_FALSE(os.replace_file(temp.path() / "missing", temp.path() / "to"));
  // No return value to check; the file in the way must stay untouched.
  os.create_dirs(file / "sub");  // fails quietly
  EXPECT_EQ(os.read_file(file), "x");
}

TEST_F(LinuxOsTest, RandomBytesFillTheWholeBuffer) {
  // A 1 MiB buffer, large enough that a single read may come back short.
  std::vector<std::uint8_t> a(1 << 20), b(64), c(64);
  ASSERT_TRUE(os.random_bytes(a));
  ASSERT_TRUE(os.random_bytes(b));
  ASSERT_TRUE(os.random_bytes(c));
  // Two 64-byte draws match with a chance of 2^-512, so a match means the source is not random.
  EXPECT_NE(b, c);
  // The last bytes of a large buffer are filled too (short reads continue).
  EXPECT_NE(std::vector<std::uint8_t>(a.end() - 64, a.end()), std::vector<std::uint8_t>(64, 0));
}

TEST_F(LinuxOsTest, AutostartEntryIsWrittenReadBackAndDeleted) {
  // The first pass uses HOME/.config, since SetUp left XDG_CONFIG_HOME unset; the second sets it.
  for (const bool xdg : {false, true}) {
    const auto base = xdg ? temp.path() / "xdg" : temp.path() / "home" / ".config";
    if (xdg) env.set("XDG_CONFIG_HOME", base.string());
    const auto entry = base / "autostart" / "vorlix-remote.desktop";
    EXPECT_EQ(os.autostart_entry_path(), entry);

    EXPECT_FALSE(os.autostart_enabled());
    EXPECT_EQ(os.set_autostart(true), std::nullopt);
    EXPECT_TRUE(os.autostart_enabled());
    // The Exec line names the running program as /proc/self/exe resolves it.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto text = os.read_file(entry);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, LinuxOs::autostart_entry(program));
    EXPECT_NE(text->find("\nExec=\"" + program + "\" --autostart\n"), std::string::npos);

    EXPECT_EQ(os.set_autostart(false), std::nullopt);
    EXPECT_FALSE(os.autostart_enabled());
    EXPECT_EQ(os.set_autostart(false), std::nullopt);  // nothing to delete is no failure
  }
}

TEST_F(LinuxOsTest, AutostartCountsOnlyARegularFile) {
  // A directory at the entry's path must not count as enabled.
  std::filesystem::create_directories(temp.path() / "home/.config/autostart/vorlix-remote.desktop");
  EXPECT_FALSE(os.autostart_enabled());
}

TEST_F(LinuxOsTest, AutostartFailureGivesTheSystemMessageAndCode) {
  // Root passes every permission check, so block the folder with a file.
  { std::ofstream(temp.path() / "blocker") << "x"; }
  env.set("XDG_CONFIG_HOME", (temp.path() / "blocker").string());
  // The message is the system's text followed by "(os error N)"; ENOTDIR is 20 on Linux.
  EXPECT_EQ(os.set_autostart(true), "Not a directory (os error 20)");
  EXPECT_FALSE(os.autostart_enabled());
  // Switching off opens the same folder, and fails the same way.
  EXPECT_EQ(os.set_autostart(false), "Not a directory (os error 20)");
}

TEST(LinuxOsEntry, ExecLineQuotesAndEscapesTheProgramPath) {
  EXPECT_EQ(LinuxOs::autostart_entry("/opt/Vorlix Remote/vorlix"),
            "[Desktop Entry]\nType=Application\nName=Vorlix Remote\n"
            "Exec=\"/opt/Vorlix Remote/vorlix\" --autostart\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // The expected text gives two backslashes before each of " ` and $, four for one backslash, and
  // %% for %.
  const std::string entry = LinuxOs::autostart_entry("/a\"b`c$d\\e%f");
  EXPECT_NE(entry.find("\nExec=\"/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f\" --autostart\n"),
            std::string::npos)
      << entry;
}

// Passes as long as neither call throws or crashes when DISPLAY is unset.
TEST(LinuxOsKeepAwake, WithoutADisplayDoesNothing) {
  ScopedEnv env;
  env.set("DISPLAY", std::nullopt);
  LinuxOs os;
  os.keep_awake(true);
  os.keep_awake(false);
}

}  // namespace
}  // namespace vorlix
