/*
 * Checks how settings are stored. load_settings reads the JSON file, and fill_in_settings
 * completes missing or unusable fields from the random source and the computer name and reports
 * whether anything changed. save_settings writes only after a change, through a temporary file
 * that replaces the old one. parse_settings yields either all our members or nothing, and
 * serialize_settings fixes the exact bytes. settings_path picks and creates the folder, and
 * random_string maps random bytes onto a 56-character alphabet.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/random_string.h"
#include "support/fake_os.h"

namespace vorlix {
namespace {

using testing::FakeOs;

// The folder settings_path gives with FakeOs's default environment.
const std::filesystem::path kFolder = "C:/Users/test/AppData/Roaming/Vorlix Remote";
const std::filesystem::path kFile = kFolder / "settings.json";

// Random bytes 0, 1, 2, … give alphabet[0..]: "abcdefghijkmnpqrstu…".
constexpr std::string_view kFreshId = "qd-remote-abcdefghijkmnpqrst";
// The key continues the byte sequence after the 18 random characters of the id, so it starts at
// alphabet index 18.
constexpr std::string_view kFreshKey = "uvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23";

// Builds a file in serialize_settings's exact layout: two-space indent, a blank after each colon,
// awake written raw as true, false or null, and no final newline.
std::string file_of(std::string_view id, std::string_view key, std::string_view name,
                    std::string_view quality, std::string_view awake) {
  return "{\n  \"id\": \"" + std::string(id) + "\",\n  \"key\": \"" + std::string(key) +
         "\",\n  \"name\": \"" + std::string(name) + "\",\n  \"quality\": \"" +
         std::string(quality) + "\",\n  \"awake\": " + std::string(awake) + "\n}";
}

// What start-up does with a settings file: load, fill in, save when changed.
TEST(Settings, StartUpLoadsFillsInAndSavesExactBytes) {
  // A file regenerated from scratch: random id and key from the fake's bytes 0, 1, 2, …, the
  // computer name, quality mid and no awake choice. Every case that fails to parse ends here, even
  // when some of its members were readable.
  const std::string fresh = file_of(kFreshId, kFreshKey, "Büro", "mid", "null");
  const std::string complete = file_of("qd-remote-x", "k", "Laptop", "high", "false");
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    bool saved;
    std::string expected;  // the file afterwards
  };
  // A file that parses and needs nothing is not rewritten, so its bytes survive in any layout. A
  // file that fails anywhere (a duplicate member of ours, a wrong type, trailing text, a BOM,
  // invalid UTF-8, an escaped duplicate name) is replaced whole. Quality is lower-cased, and a
  // name of blanks only, Unicode blanks included, is replaced; other names are kept untrimmed.
  // With only an id, the key takes the bytes from 0 onward, giving the first 32 alphabet
  // characters.
  const Case cases[] = {
      {"missing file", std::nullopt, true, fresh},
      {"complete file stays", complete, false, complete},
      {"reformatted complete file is kept as it is",
       R"({"awake":false,"quality":"high","name":"Laptop","key":"k","id":"qd-remote-x"})", false,
       R"({"awake":false,"quality":"high","name":"Laptop","key":"k","id":"qd-remote-x"})"},
      {"only a short id: no prefix added", R"({"id":"abc"})", true,
       file_of("abc", "abcdefghijkmnpqrstuvwxyzABCDEFGH", "Büro", "mid", "null")},
      {"id twice", R"({"id":"a","id":"b","key":"k","name":"n","quality":"mid"})", true, fresh},
      {"awake as a string", R"({"id":"a","key":"k","name":"n","quality":"mid","awake":"true"})",
       true, fresh},
      {"quality null", R"({"id":"a","key":"k","name":"n","quality":null})", true, fresh},
      {"text after the value", complete + "x", true, fresh},
      {"byte-order mark", "\xEF\xBB\xBF" + complete, true, fresh},
      {"empty", "", true, fresh},
      {"only white space", " \t\r\n", true, fresh},
      {"not an object", "[]", true, fresh},
      {"invalid UTF-8 inside a string",
       "{\"id\":\"a\",\"key\":\"k\",\"name\":\"\xC3\x28\",\"quality\":\"mid\"}", true, fresh},
      {"white space around the value is fine", " \n" + complete + "\r\n\t", false,
       " \n" + complete + "\r\n\t"},
      {"another member is dropped at the next save",
       R"({"id":"a","key":"k","name":"n","quality":"Mid","awake":true,"x":{"y":[1,null]},"x":2})",
       true, file_of("a", "k", "n", "mid", "true")},
      {"name of blanks gets the computer name",
       R"({"id":"a","key":"k","name":"   ","quality":"low"})", true,
       file_of("a", "k", "Büro", "low", "null")},
      {"name with unicode blanks only",
       "{\"id\":\"a\",\"key\":\"k\",\"name\":\"\\u3000\\t\xC2\xA0\","
       "\"quality\":\"low\"}",
       true, file_of("a", "k", "Büro", "low", "null")},
      {"name with blanks around a word stays untrimmed",
       R"({"id":"a","key":"k","name":"  PC  ","quality":"low","awake":null})", false,
       R"({"id":"a","key":"k","name":"  PC  ","quality":"low","awake":null})"},
      {"quality in other case", R"({"id":"a","key":"k","name":"n","quality":"MID"})", true,
       file_of("a", "k", "n", "mid", "null")},
      {"escaped member names count as the same name",
       R"({"id":"a","\u0069d":"b","key":"k","name":"n","quality":"mid"})", true, fresh},
  };
  // Repeats what start-up does, with a fresh fake and COMPUTERNAME set for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.env_vars["COMPUTERNAME"] = "Büro";
    if (c.content) {
      os.dirs.insert(kFolder);
      os.files[kFile] = *c.content;
    }
    Settings s = load_settings(os);
    const bool changed = fill_in_settings(s, os);
    // Saving only on a change is what keeps an unchanged file byte for byte.
    if (changed) save_settings(s, os);
    EXPECT_EQ(changed, c.saved);
    EXPECT_EQ(os.file(kFile), c.expected);
  }
}

TEST(Settings, SerializesEscapesAndAwakeExactly) {
  // The explicit length 6 covers the three control bytes, the slash and the two bytes of ü.
  Settings s{"i\"d\\", "\b\t\n\f\r", std::string("\x01\x1f\x7f/ü", 6), "mid", true};
  EXPECT_EQ(serialize_settings(s),
            "{\n  \"id\": \"i\\\"d\\\\\",\n  \"key\": \"\\b\\t\\n\\f\\r\",\n"
            "  \"name\": \"\\u0001\\u001f\x7f/ü\",\n  \"quality\": \"mid\",\n  \"awake\": true\n}");
  EXPECT_EQ(parse_settings(serialize_settings(s)), s);
  s.awake = false;
  EXPECT_EQ(parse_settings(serialize_settings(s)), s);
}

TEST(Settings, MissingAwakeAndNullReadAlike) {
  const auto missing = parse_settings(R"({"id":"a"})");
  const auto null = parse_settings(R"({"id":"a","awake":null})");
  ASSERT_TRUE(missing && null);
  EXPECT_EQ(*missing, *null);
  // An absent or null awake both mean that no choice was stored.
  EXPECT_FALSE(missing->awake.has_value());
}

// JSON that nlohmann alone refuses although the grammar allows it: in a member
// we do not read it is skipped like any other value; in one of ours it fails.
TEST(Settings, ValuesTheParserWouldRefuseAreSkippedInOtherMembers) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // parse_settings leaves absent members empty; only fill_in_settings supplies them.
  const Settings kept{"a", "k", "", "", std::nullopt};
  struct Case {
    const char* what;
    std::string content;
    std::optional<Settings> expected;
  };
  const Case cases[] = {
      {"number beyond the double range", R"({"id":"a","key":"k","x":1e400})", kept},
      {"negative one, deep inside", R"({"id":"a","x":{"y":[-1E+999]},"key":"k"})", kept},
      {"integer of 400 digits", R"({"id":"a","key":"k","x":)" + std::string(400, '9') + "}", kept},
      {"tiny number", R"({"id":"a","key":"k","x":1e-400})", kept},
      {"lone high surrogate", R"({"id":"a","key":"k","x":"\ud800"})", kept},
      {"lone low surrogate", R"({"id":"a","key":"k","x":["\uDC00z"]})", kept},
      {"high surrogate before another escape", R"({"id":"a","key":"k","x":"\ud800\u0041"})", kept},
      {"lone surrogate in another member's name", R"({"id":"a","key":"k","\ud800":1})", kept},
      {"lone surrogate in a member name like ours", R"({"id":"a","key":"k","i\udfffd":"b"})", kept},
      {"nested 100000 deep", R"({"id":"a","key":"k","x":)" + deep + "}", kept},
      {"a pair of surrogates is one character", R"({"id":"a","key":"k","name":"\ud83d\ude00"})",
       Settings{"a", "k", "\xF0\x9F\x98\x80", "", std::nullopt}},
      {"lone surrogate in the id", R"({"id":"\ud800","key":"k"})", std::nullopt},
      {"lone surrogate in the name", R"({"x":"\ud800","id":"a","name":"n\udc00"})", std::nullopt},
      {"huge number as awake", R"({"id":"a","key":"k","awake":1e400})", std::nullopt},
      {"huge number as the id", R"({"id":1e400,"key":"k"})", std::nullopt},
      {"huge number, not an object", "1e400", std::nullopt},
      {"invalid number stays invalid", R"({"id":"a","x":01e400})", std::nullopt},
      {"invalid number with a dot", R"({"id":"a","x":1.e400})", std::nullopt},
      {"broken escape stays broken", R"({"id":"a","x":"\ud80"})", std::nullopt},
      {"unterminated string", R"({"id":"a","x":"\ud800)", std::nullopt},
      {"unclosed deep nesting", R"({"id":"a","x":)" + std::string(100'000, '[') + "}",
       std::nullopt},
      {"id twice beside a huge number", R"({"id":"a","x":1e400,"id":"b"})", std::nullopt},
      {"a zero byte after the value", std::string(R"({"id":"a","key":"k"})") + '\0' + "x",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_settings(c.content), c.expected);
  }
}

TEST(Settings, FreshIdAndKeyUseTheAlphabet) {
  FakeOs os;
  os.random_queue = {255, 55, 56, 31, 32};  // 255 % 56 = 31 -> "H", then "9", "a", "H", "J"
  Settings s;
  ASSERT_TRUE(fill_in_settings(s, os));
  // 28 is the ten characters of qd-remote- plus 18 random ones.
  EXPECT_EQ(s.id.size(), 28u);
  EXPECT_TRUE(s.id.starts_with("qd-remote-h9ahj"));  // lower-cased
  EXPECT_EQ(s.key.size(), 32u);
  EXPECT_EQ(s.name, "Mein PC");  // COMPUTERNAME unset
  EXPECT_EQ(s.quality, "mid");
  EXPECT_FALSE(s.awake.has_value());
  // The key is not lower-cased, so every character must come from the alphabet itself.
  for (char c : s.key) EXPECT_NE(kRandomAlphabet.find(c), std::string_view::npos) << c;
}

TEST(Settings, EmptyComputerNameGivesDefaultName) {
  FakeOs os;
  os.env_vars["COMPUTERNAME"] = "";
  Settings s = {"a", "k", "", "mid", std::nullopt};
  // An empty COMPUTERNAME counts as absent, and replacing the empty name reports a change.
  EXPECT_TRUE(fill_in_settings(s, os));
  EXPECT_EQ(s.name, "Mein PC");
}

TEST(Settings, ComputerNameIsTakenUntrimmed) {
  FakeOs os;
  os.env_vars["COMPUTERNAME"] = " PC ";
  Settings s = {"a", "k", "", "mid", std::nullopt};
  fill_in_settings(s, os);
  // Only names of blanks are replaced; a supplied computer name keeps its blanks.
  EXPECT_EQ(s.name, " PC ");
}

TEST(SettingsPath, FollowsAppDataElseTempAndCreatesTheFolderEachTime) {
  struct Case {
    const char* what;
    std::optional<std::string> appdata;
    bool appdata_invalid;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"APPDATA set", "D:/data", false, "D:/data/Vorlix Remote/settings.json"},
      {"APPDATA empty: under the working directory", "", false, "Vorlix Remote/settings.json"},
      {"APPDATA unset: temp folder", std::nullopt, false, "C:/Temp/Vorlix Remote/settings.json"},
      {"APPDATA not Unicode: temp folder", "x", true, "C:/Temp/Vorlix Remote/settings.json"},
  };
  // APPDATA set gives a folder under it, and empty gives a relative path under the working
  // directory. Unset or not valid Unicode gives the fake's temp folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.env_vars.erase("APPDATA");
    if (c.appdata) os.env_vars["APPDATA"] = *c.appdata;
    if (c.appdata_invalid) os.invalid_env.insert("APPDATA");
    EXPECT_EQ(settings_path(os), c.expected);
    EXPECT_TRUE(os.dirs.contains(c.expected.parent_path()));
    // With the folders cleared, the save must make the folder again, showing that it is created on
    // every call.
    os.dirs.clear();
    save_settings(Settings{}, os);
    EXPECT_TRUE(os.file(c.expected).has_value());
  }
}

TEST(Settings, SaveWritesTheTemporaryFileThenRenamesIt) {
  FakeOs os;
  // Makes the folder exist before the save, as settings_path creates it.
  settings_path(os);
  save_settings({"a", "k", "n", "mid", std::nullopt}, os);
  ASSERT_EQ(os.writes.size(), 1u);
  // The text goes to settings.tmp first and is then moved over settings.json, so the old file is
  // only ever replaced whole; no temporary file is left after success.
  EXPECT_EQ(os.writes[0].first, kFolder / "settings.tmp");
  ASSERT_EQ(os.replaces.size(), 1u);
  EXPECT_EQ(os.replaces[0], std::make_pair(kFolder / "settings.tmp", kFile));
  EXPECT_FALSE(os.file(kFolder / "settings.tmp"));
}

TEST(Settings, FailedSavesLeaveTheOldFile) {
  const std::string old = file_of("a", "k", "n", "mid", "null");
  const Settings changed = {"a", "k", "n", "high", std::nullopt};
  {
    // A failed write stops before the replace.
    FakeOs os;
    os.dirs.insert(kFolder);
    os.files[kFile] = old;
    os.fail_writes = true;
    save_settings(changed, os);
    EXPECT_EQ(os.file(kFile), old);
    EXPECT_TRUE(os.replaces.empty());
  }
  {
    FakeOs os;
    os.dirs.insert(kFolder);
    os.files[kFile] = old;
    // A failed replace keeps the old file and leaves the new text in settings.tmp.
    os.fail_replace = true;
    save_settings(changed, os);
    EXPECT_EQ(os.file(kFile), old);
    EXPECT_EQ(os.file(kFolder / "settings.tmp"), file_of("a", "k", "n", "high", "null"));
  }
  {  // the folder cannot be made: nothing is written, nothing can be read
    FakeOs os;
    os.fail_create_dirs = true;
    save_settings(changed, os);
    EXPECT_TRUE(os.files.empty());
    // Without the folder no file exists, so loading falls back to a default Settings.
    EXPECT_EQ(load_settings(os), Settings{});
  }
}

TEST(RandomString, MapsEachByteModulo56) {
  FakeOs os;
  os.random_queue = {0, 55, 56, 111, 112, 200, 255};
  EXPECT_EQ(random_string(os, 7), "a9a9aJH");
  EXPECT_EQ(random_string(os, 0), "");
}

TEST(RandomStringDeathTest, FailingRandomSourceIsFatal) {
  FakeOs os;
  os.random_fails = true;
  // A failing random source ends the process with this message instead of returning a string.
  EXPECT_DEATH(random_string(os, 32), "random source failed");
}

}  // namespace
}  // namespace vorlix
