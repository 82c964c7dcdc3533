/*
 * Unit tests of the command dispatcher. Each test feeds handle_invoke a command name and
 * JSON-parsed arguments against a TestApp whose windows are open and whose host page has reported
 * ready. It then checks the reply (handled or not, ok, error text, value) together with the
 * effects the fakes record: shell calls and scripts, settings saves, state pushes to the settings
 * page, autostart writes and capture spawns. The fixture's invoke helper is the one path into the
 * code under test, and call adds the expectation that the command succeeds with a null value.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/page_state.h"
#include "core/product.h"
#include "core/random_string.h"
#include "core/settings.h"
#include "support/fake_input.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using testing::TestApp;

// A running program whose host page has said "ready".
class Commands : public ::testing::Test {
 protected:
  // Runs before every test, so commands that script the host page find it ready. A test that needs
  // a page not yet ready clears host_ready itself.
  Commands() {
    app.open_windows_with_ready_host();
  }

  // An empty optional means the name was not recognised, while a reply with ok false means it was
  // recognised but rejected. args must be valid JSON text, since Json::parse is applied to it
  // directly.
  std::optional<InvokeReply> invoke(std::string_view command, const std::string& args) {
    return handle_invoke(app.handle, command, Json::parse(args));
  }
  // A call that must be handled and answered with null.
  void call(std::string_view command, const std::string& args) {
    // ASSERT_TRUE returns only from this helper, not from the calling test, so a failed call does
    // not stop the later steps of a loop.
    const auto reply = invoke(command, args);
    ASSERT_TRUE(reply) << command;
    EXPECT_TRUE(reply->ok) << command << ": " << reply->error;
    EXPECT_TRUE(reply->value.is_null()) << command;
  }

  // Owns every fake the tests inspect: the shell, the os, the state behind inner(), and the
  // counters for saves and pushes.
  TestApp app;
};

TEST_F(Commands, UnknownOrDifferentlyCasedNamesAreNotOurs) {
  // Matching is exact: a change of case, a trailing space and the empty name all miss, as do names
  // that are not commands at all. The arguments are well formed, so only the name decides.
  for (const char* name : {"Get_State", "SET_NAME", "set_name ", "", "hostMsg", "quit"}) {
    EXPECT_FALSE(invoke(name, R"({"name":"x","msg":{}})")) << name;
  }
  // An unrecognised name must leave the shell untouched.
  EXPECT_TRUE(app.shell.calls.empty());
}

TEST_F(Commands, MissingOrMistypedArgumentsRejectTheCallBeforeAnythingRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // Each error text names the argument key and the command. A key in the wrong case ("On") or
  // arguments given as an array count as a missing key. Null or a number is not taken as a string,
  // and neither a string nor 1 is taken as a boolean.
  const Case cases[] = {
      {"set_name", R"({"name":5})",
       "invalid args `name` for command `set_name`: expected a string"},
      {"set_name", R"({})", "invalid args `name` for command `set_name`: missing required key"},
      {"set_name", R"(["name"])",
       "invalid args `name` for command `set_name`: missing required key"},
      {"set_quality", R"({"q":null})",
       "invalid args `q` for command `set_quality`: expected a string"},
      {"set_awake", R"({"on":"true"})",
       "invalid args `on` for command `set_awake`: expected a boolean"},
      {"set_awake", R"({"on":1})", "invalid args `on` for command `set_awake`: expected a boolean"},
      {"set_launch", R"({"On":true})",
       "invalid args `on` for command `set_launch`: missing required key"},
      {"host_msg", R"({"m":{"t":"ready"}})",
       "invalid args `msg` for command `host_msg`: missing required key"},
  };
  for (const Case& c : cases) {
    const auto reply = invoke(c.command, c.args);
    ASSERT_TRUE(reply) << c.command;
    EXPECT_FALSE(reply->ok) << c.command << " " << c.args;
    EXPECT_EQ(reply->error, c.error);
  }
  // A rejected call leaves every recorded effect at rest: no shell calls, no saves, no autostart
  // writes, and settings still equal to the defaults.
  EXPECT_TRUE(app.shell.calls.empty());
  EXPECT_EQ(app.saves(), 0u);
  EXPECT_TRUE(app.os.autostart_calls.empty());
  EXPECT_EQ(app.inner()->settings, testing::test_settings());
}

TEST_F(Commands, GetStateAnswersTheStateWhateverTheArguments) {
  // The guard returned by inner() is dropped at the end of this block, before any invoke runs, so
  // the command is not made to wait for it.
  Json expected;
  {
    auto inner = app.inner();
    expected = build_state_json(*inner, app.os);
  }
  // get_state ignores its arguments, whether they are an object, null, an array, a string or an
  // object with an unrelated key.
  for (const char* args : {R"({})", R"(null)", R"([1,2])", R"("x")", R"({"q":5})"}) {
    const auto reply = invoke("get_state", args);
    ASSERT_TRUE(reply && reply->ok) << args;
    EXPECT_EQ(reply->value, expected) << args;
  }
  // Reading the state never pushes it to the settings page.
  EXPECT_EQ(app.pushes(), 0u);
}

TEST_F(Commands, SetNameTrimsCutsAndFallsBack) {
  // Names are cut at 60 characters; sixty is exactly that limit, so every longer input here is
  // expected to end as this string.
  const std::string sixty(60, 'x');
  std::string umlauts;
  // 70 copies of a two-byte UTF-8 character. The expected value is the first 120 bytes, i.e. 60
  // characters, which shows the limit counts characters, not bytes.
  for (int i = 0; i < 70; ++i) umlauts += "ü";
  struct Case {
    std::string name;
    std::optional<std::string> computer_name;
    std::string stored;
  };
  // Leading and trailing whitespace, including ideographic space, no-break space and line
  // separator, is trimmed before the cut. Because the cut comes after trimming, 59 x's plus " abc"
  // keeps 60 characters ending in a space that is not trimmed again. A blank name falls back to
  // COMPUTERNAME when it is set, else to "Mein PC".
  const Case cases[] = {
      {"  Büro-PC  ", std::nullopt, "Büro-PC"},
      {sixty + "0123456789", std::nullopt, sixty},
      {" " + sixty, std::nullopt, sixty},
      {"\u3000\u00A0Halle\u2028\t", std::nullopt, "Halle"},
      {std::string(59, 'x') + " abc", std::nullopt, std::string(59, 'x') + " "},
      {umlauts, std::nullopt, umlauts.substr(0, 120)},
      {"   ", "WS-01", "WS-01"},
      {"", std::nullopt, "Mein PC"},
      {"\n", "", ""},                        // a set but empty computer name is taken as it is
      {"Mein PC", std::nullopt, "Mein PC"},  // the same name is stored again
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    // Cleared on each pass so a value from an earlier case cannot leak into the fallback.
    app.os.env_vars.erase("COMPUTERNAME");
    if (c.computer_name) app.os.env_vars["COMPUTERNAME"] = *c.computer_name;
    call("set_name", Json{{"name", c.name}}.dump());
    ++n;
    EXPECT_EQ(app.inner()->settings.name, c.stored) << c.name;
    EXPECT_EQ(app.saved_settings().name, c.stored) << c.name;
    // Every call saves and pushes exactly once, even when the stored name equals the previous one.
    // The rename script carries the stored name as a JSON string literal.
    EXPECT_EQ(app.saves(), n);
    EXPECT_EQ(app.host_scripts().back(), "H.rename(" + Json(c.stored).dump() + ")");
    EXPECT_EQ(app.pushes(), n);
  }
}

TEST_F(Commands, SetQualityTakesOnlyTheExactWords) {
  // Only the exact lowercase words are taken. Wrong case, a leading space, a synonym and the empty
  // string are all answered with success but store, save and push nothing, so the default "mid"
  // stays.
  for (const char* q : {"MID", " mid", "medium", ""}) {
    call("set_quality", Json{{"q", q}}.dump());
  }
  EXPECT_EQ(app.saves(), 0u);
  EXPECT_EQ(app.pushes(), 0u);
  EXPECT_EQ(app.inner()->settings.quality, "mid");
}

TEST_F(Commands, SetQualityRestartsTheCaptureWhilePhonesWatchEvenForTheSameValue) {
  struct Case {
    const char* q;
    std::uint64_t clients;
    std::uint64_t generation;  // after the call
  };
  // Traced: "high" with 2 clients starts generation 1; the same "high" again with 1 client
  // restarts it as 2; "low" with no clients leaves it at 2. last_frame_hash is reset to 0 and the
  // call saves and pushes in all three cases.
  const Case cases[] = {{"high", 2, 1}, {"high", 1, 2}, {"low", 0, 2}};
  std::size_t n = 0;
  for (const Case& c : cases) {
    app.inner()->clients = c.clients;
    app.inner()->last_frame_hash = 5;
    call("set_quality", Json{{"q", c.q}}.dump());
    ++n;
    EXPECT_EQ(app.saved_settings().quality, c.q);
    EXPECT_EQ(app.inner()->last_frame_hash, 0u);
    EXPECT_EQ(app.generation(), c.generation) << c.q << " " << c.clients;
    // One spawned task per advance of the generation, so no capture is spawned without a restart.
    EXPECT_EQ(app.spawned.size(), c.generation);
    EXPECT_EQ(app.saves(), n);
    EXPECT_EQ(app.pushes(), n);
  }
}

TEST_F(Commands, SetAwakeStoresTheChoice) {
  // Each set_awake call saves and pushes, as the count of two pushes below shows.
  call("set_awake", R"({"on":false})");
  EXPECT_EQ(app.saved_settings().awake, false);
  call("set_awake", R"({"on":true})");
  EXPECT_EQ(app.saved_settings().awake, true);
  EXPECT_EQ(app.pushes(), 2u);
}

TEST_F(Commands, SetLaunchWritesTheValueAndShowsAFailure) {
  // A pre-existing error text, so the test can tell whether a successful call clears it.
  app.inner()->error = "alt";
  call("set_launch", R"({"on":true})");
  call("set_launch", R"({"on":false})");
  EXPECT_EQ(app.os.autostart_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(app.inner()->error, "alt");  // success clears nothing

  // The fake autostart failure. Its text is stored with the "Autostart: " prefix and reaches the
  // main window in the pushed script. One push happens per set_launch call, failed or not, which
  // makes three.
  app.os.autostart_error = "Zugriff verweigert (os error 5)";
  call("set_launch", R"({"on":true})");
  EXPECT_EQ(app.inner()->error, "Autostart: Zugriff verweigert (os error 5)");
  EXPECT_EQ(app.pushes(), 3u);
  EXPECT_NE(app.shell.scripts_of("main").back().find("Autostart: Zugriff verweigert"),
            std::string::npos);
}

TEST_F(Commands, ResetPairingMakesANewKeyAndTellsAReadyPage) {
  // The new key has 32 characters, all from kRandomAlphabet, differs from the default, is saved
  // and leaves the id alone. With the page ready, one script both kicks all phones and sets the
  // new key.
  call("reset_pairing", R"(null)");
  const std::string key = app.inner()->settings.key;
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(key, testing::test_settings().key);
  EXPECT_TRUE(std::ranges::all_of(
      key, [](char c) { return kRandomAlphabet.find(c) != std::string_view::npos; }));
  EXPECT_EQ(app.saved_settings().key, key);
  EXPECT_EQ(app.inner()->settings.id, testing::test_settings().id);
  EXPECT_EQ(app.host_scripts(), std::vector<std::string>{"H.kickAll(); H.cfg.key = \"" + key + "\";"});
  EXPECT_EQ(app.pushes(), 1u);

  // With the page not ready no script is sent, yet the key still changes and the state is still
  // pushed.
  app.inner()->host_ready = false;  // a page not yet ready learns it on its start
  call("reset_pairing", R"({})");
  EXPECT_NE(app.inner()->settings.key, key);
  EXPECT_EQ(app.host_scripts().size(), 1u);
  EXPECT_EQ(app.pushes(), 2u);
}

TEST_F(Commands, OpenSiteOpensTheMakersSiteAndIgnoresAFailure) {
  // The arguments are ignored, whether an array or an object. A failing open_url still gives the
  // command an ok null reply, while open_site itself reports false. Neither outcome pushes.
  call("open_site", R"([])");
  EXPECT_EQ(app.shell.opened_urls, std::vector<std::string>{"https://" + std::string(kMakerHost)});
  app.shell.failing.insert("open_url");
  call("open_site", R"({})");
  EXPECT_FALSE(open_site(app.handle));
  EXPECT_EQ(app.pushes(), 0u);
}

TEST_F(Commands, HostMsgHandsAnyValueOn) {
  // The msg value is handed on as is. A status message sets the status and pushes; a null msg is
  // accepted and adds no push.
  call("host_msg", R"({"msg":{"t":"status","s":"online"}})");
  EXPECT_EQ(app.inner()->status, "online");
  call("host_msg", R"({"msg":null})");
  EXPECT_EQ(app.pushes(), 1u);
}

TEST_F(Commands, DeeplyNestedPhoneDataPassesThroughWithoutRecursion) {
  // The parser and the destructor of a JSON value do not recurse; copying,
  // comparing or writing one does, and would overflow the stack here.
  constexpr std::size_t kDepth = 1'000'000;
  // One million nested empty arrays, two million bytes of text.
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  FakeInput input;
  app.handle.input = &input;
  // The nested value sits in a key event's mods and in a clients message's names. The input must
  // still reach the fake exactly once and the client count must be taken.
  call("host_msg", R"({"msg":{"t":"input","d":{"t":"key","code":0,"mods":)" + nested + "}}}");
  call("host_msg", R"({"msg":{"t":"clients","n":1,"names":)" + nested + "}}");
  EXPECT_EQ(input.calls.size(), 1u);
  EXPECT_EQ(app.inner()->clients, 1u);
}

TEST_F(Commands, TheShellIsNeverCalledUnderTheStateLock) {
  std::vector<std::future<void>> takers;
  // Starts a thread that takes the state lock through inner() and waits up to 10 seconds for it.
  // If the code under test held the lock at that moment, the wait would time out and the
  // expectation would fail.
  const auto lock_is_free = [&] {
    takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
    return takers.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  // Checked on every shell call and on every spawn, from inside the command that makes them.
  app.shell.on_call = [&](const std::string& c) { EXPECT_TRUE(lock_is_free()) << c; };
  app.handle.spawn = [&](std::function<void()>) { EXPECT_TRUE(lock_is_free()) << "spawn"; };
  // One client, so set_quality also spawns a capture and the spawn hook is reached.
  app.inner()->clients = 1;
  call("set_name", R"({"name":"x"})");
  call("set_quality", R"({"q":"low"})");
  call("set_awake", R"({"on":true})");
  call("set_launch", R"({"on":true})");
  call("reset_pairing", R"({})");
  call("open_site", R"({})");
  // At least 20 checks ran, so the hooks really were reached across the six commands.
  EXPECT_GE(takers.size(), 20u);
}

}  // namespace
}  // namespace vorlix
