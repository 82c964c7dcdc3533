#include "core/host_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/host_bridge.h"
#include "core/settings.h"
#include "support/fake_input.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using testing::TestApp;

// A running program: settings window, tray and a host page that said "ready".
class HostMessages : public ::testing::Test {
 protected:
  HostMessages() {
    app.open_windows_with_ready_host();
    app.handle.input = &input;
  }

  void msg(const std::string& json) { handle_host_msg(app.handle, Json::parse(json)); }
  void set_frame(const char* base64) {
    app.inner()->last_frame = std::make_shared<const std::string>(base64);
  }

  TestApp app;
  FakeInput input;
};

TEST_F(HostMessages, IgnoredMessagesChangeNothing) {
  app.inner()->error = "alt";
  app.inner()->last_frame_hash = 42;
  for (const char* json :
       {R"({})", R"({"t":5})", R"({"t":"Ready"})", R"({"t":"ping"})", R"(["ready"])", R"("ready")",
        R"({"t":"log","s":"socket-error"})", R"({"t":"log","s":"Network"})", R"({"t":"log"})",
        R"({"t":"needFrame"})", R"({"t":"input"})",
        R"({"t":"input","d":{"t":"quality","v":"ultra"}})",
        R"({"t":"input","d":{"t":"quality","v":"Low"}})", R"({"t":"input","d":{"t":"quality"}})",
        R"({"t":"input","d":{"t":"quality","v":3}})"}) {
    msg(json);
  }
  EXPECT_EQ(app.shell.calls, std::vector<std::string>{});
  EXPECT_TRUE(input.calls.empty());
  EXPECT_EQ(app.saves(), 0u);
  EXPECT_EQ(app.inner()->error, "alt");
  EXPECT_EQ(app.inner()->status, "starting");
  EXPECT_EQ(app.inner()->last_frame_hash, 42u);
  EXPECT_EQ(app.inner()->settings.quality, "mid");
}

TEST_F(HostMessages, ReadyStartsThePageWithEscapedSettings) {
  app.inner()->host_ready = false;
  app.inner()->settings.name = "Büro \"PC\"\n";
  msg(R"({"t":"ready","s":"whatever"})");
  EXPECT_TRUE(app.inner()->host_ready);
  EXPECT_EQ(app.host_scripts(),
            std::vector<std::string>{"H.start({\"id\":\"qd-remote-abcdefghijkmnpqrst\","
                                     "\"key\":\"ABCDEFGHJKLMNPQRSTUVWXYZ23456789\","
                                     "\"name\":\"Büro \\\"PC\\\"\\n\"})"});
  EXPECT_EQ(app.pushes(), 0u);
  EXPECT_EQ(app.inner()->status, "starting");

  // A reloaded page is started again with the settings as they are now.
  app.inner()->settings.name = "Neu";
  msg(R"({"t":"ready"})");
  ASSERT_EQ(app.host_scripts().size(), 2u);
  EXPECT_NE(app.host_scripts()[1].find("\"name\":\"Neu\""), std::string::npos);
}

TEST_F(HostMessages, StatusSetsTheWordAndOnlyOnlineClearsTheError) {
  struct Case {
    const char* json;
    const char* status;
    const char* error;
  };
  for (const Case& c : {Case{R"({"t":"status","s":"online"})", "online", ""},
                        Case{R"({"t":"status","s":"offline"})", "offline", "alt"},
                        Case{R"({"t":"status","s":"connecting"})", "starting", "alt"},
                        Case{R"({"t":"status","s":"Online"})", "starting", "alt"},
                        Case{R"({"t":"status","s":1})", "starting", "alt"},
                        Case{R"({"t":"status"})", "starting", "alt"}}) {
    app.inner()->status = "offline";
    app.inner()->error = "alt";
    const std::size_t before = app.pushes();
    msg(c.json);
    EXPECT_EQ(app.inner()->status, c.status) << c.json;
    EXPECT_EQ(app.inner()->error, c.error) << c.json;
    EXPECT_EQ(app.pushes(), before + 1) << c.json;
  }
  EXPECT_EQ(app.shell.menu_texts["status"], "Offline");
}

TEST_F(HostMessages, NetworkLogsReplaceTheErrorEvenWhileOnline) {
  msg(R"({"t":"status","s":"online"})");
  for (const char* kind : {"network", "server-error"}) {
    app.inner()->error = "Autostart: kaputt";
    msg(std::string(R"({"t":"log","s":")") + kind + "\"}");
    EXPECT_EQ(app.inner()->error, "Keine Verbindung zum Vorlix-Server. Internet prüfen.");
    EXPECT_EQ(app.inner()->status, "online");
  }
  EXPECT_EQ(kNetworkErrorText.size(), 53u);
  EXPECT_EQ(app.pushes(), 3u);
}

TEST_F(HostMessages, ClientCountAndNamesAreReadIndependently) {
  struct Case {
    const char* json;
    std::uint64_t clients;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {R"({"t":"clients","n":1,"names":["Anna",5,null,"Ben"]})", 1, {"Anna", "Ben"}},
      {R"({"t":"clients","n":3,"names":"Anna"})", 3, {}},
      {R"({"t":"clients","n":2.0,"names":["Anna"]})", 0, {"Anna"}},
      {R"({"t":"clients","n":-1})", 0, {}},
      {R"({"t":"clients","n":"2"})", 0, {}},
      {R"({"t":"clients","n":1.5})", 0, {}},
      {R"({"t":"clients","names":["x"]})", 0, {"x"}},
      {R"({"t":"clients","n":18446744073709551615})", 18446744073709551615u, {}},
  };
  for (const Case& c : cases) {
    app.inner()->names = {"alt"};
    msg(c.json);
    EXPECT_EQ(app.inner()->clients, c.clients) << c.json;
    EXPECT_EQ(app.inner()->names, c.names) << c.json;
  }
}

TEST_F(HostMessages, PhonesComingAndGoingDriveTheCapture) {
  app.inner()->last_frame_hash = 7;

  msg(R"({"t":"clients","n":1,"names":["A"]})");  // first phone, no frame yet
  EXPECT_EQ(app.inner()->last_frame_hash, 0u);
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_EQ(app.spawned.size(), 1u);
  EXPECT_TRUE(app.host_scripts().empty());
  EXPECT_EQ(app.shell.menu_texts["status"], "iPhone verbunden");

  set_frame("QUJD");
  app.inner()->last_frame_hash = 7;
  msg(R"({"t":"clients","n":2,"names":["A","B"]})");  // a second phone: frame at once
  EXPECT_EQ(app.host_scripts(), std::vector<std::string>{"H.frame('QUJD')"});
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_EQ(app.inner()->last_frame_hash, 7u);

  msg(R"({"t":"clients","n":1,"names":["A"]})");  // 2 → 1: only a push
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_EQ(app.host_scripts().size(), 1u);

  msg(R"({"t":"clients","n":2.0})");  // malformed count: everybody gone
  EXPECT_EQ(app.generation(), 2u);
  EXPECT_EQ(app.spawned.size(), 1u);

  msg(R"({"t":"clients","n":0})");  // 0 → 0: nothing moves
  EXPECT_EQ(app.generation(), 2u);

  msg(R"({"t":"clients","n":1})");  // the first phone again, a frame exists
  EXPECT_EQ(app.generation(), 3u);
  EXPECT_EQ(app.spawned.size(), 2u);
  EXPECT_EQ(app.host_scripts().size(), 2u);
  EXPECT_EQ(app.pushes(), 6u);
}

TEST_F(HostMessages, NeedFrameResendsTheNewestFrameOnly) {
  const auto pushed_at = app.inner()->last_push_at;
  msg(R"({"t":"needFrame"})");
  EXPECT_TRUE(app.host_scripts().empty());
  set_frame("AAAA");
  msg(R"({"t":"needFrame"})");
  EXPECT_EQ(app.host_scripts(), std::vector<std::string>{"H.frame('AAAA')"});
  EXPECT_EQ(app.inner()->last_push_at, pushed_at);
  EXPECT_EQ(app.pushes(), 0u);
}

TEST_F(HostMessages, APhonesQualityIsStoredAndRestartsCaptureOnlyWhenItChanges) {
  app.inner()->clients = 1;
  app.inner()->last_frame_hash = 9;
  msg(R"({"t":"input","d":{"t":"quality","v":"high"}})");
  EXPECT_EQ(app.inner()->settings.quality, "high");
  EXPECT_EQ(app.saved_settings().quality, "high");
  EXPECT_EQ(app.saves(), 1u);
  EXPECT_EQ(app.inner()->last_frame_hash, 0u);
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_EQ(app.pushes(), 1u);

  app.inner()->last_frame_hash = 9;
  msg(R"({"t":"input","d":{"t":"quality","v":"high"}})");
  EXPECT_EQ(app.saves(), 2u);
  EXPECT_EQ(app.inner()->last_frame_hash, 0u);
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_EQ(app.pushes(), 2u);

  app.inner()->clients = 0;  // nobody watching: stored for the next capture
  msg(R"({"t":"input","d":{"t":"quality","v":"low"}})");
  EXPECT_EQ(app.saved_settings().quality, "low");
  EXPECT_EQ(app.generation(), 1u);
  EXPECT_TRUE(input.calls.empty());
}

TEST_F(HostMessages, OtherInputIsInjectedUnderTheMouseLockAlone) {
  // While input is injected, the mouse_down lock is taken and the state lock
  // is free. The futures outlive the call, so a wrong lock shows as a
  // failure, not a hang.
  std::vector<std::future<void>> takers;
  input.on_send = [&] {
    takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
    EXPECT_EQ(takers.back().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    takers.push_back(std::async(std::launch::async, [&] { *app.handle.app.mouse_down->lock(); }));
    EXPECT_EQ(takers.back().wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  };
  msg(R"({"t":"input","d":{"t":"down"}})");
  EXPECT_TRUE(*app.handle.app.mouse_down->lock());
  msg(R"({"t":"input","d":{"t":"up"}})");
  EXPECT_FALSE(*app.handle.app.mouse_down->lock());
  msg(R"({"t":"input","d":5})");
  msg(R"({"t":"input","d":{"t":"text","s":"ok"}})");
  EXPECT_EQ(input.calls.size(), 3u);
  EXPECT_EQ(app.pushes(), 0u);
}

TEST_F(HostMessages, AButtonHeldByAPhoneIsLetGoWhenPhonesLeaveOrTheHostStops) {
  struct Case {
    const char* name;
    bool down;  // a phone pressed the button first
    std::uint64_t before;
    std::function<void()> then;
    bool released;  // one left-up injected, the flag cleared
  };
  const auto clients = [this](int n) {
    return [this, n] { msg(R"({"t":"clients","n":)" + std::to_string(n) + "}"); };
  };
  const Case cases[] = {
      {"one of two phones leaves", true, 2, clients(1), true},
      {"the last phone leaves", true, 1, clients(0), true},
      {"a phone joins", true, 1, clients(2), false},
      {"the same count again", true, 2, clients(2), false},
      {"a phone leaves, nothing held", false, 2, clients(1), false},
      {"the host stopped", true, 1, [this] { stop_host(app.handle); }, true},
      {"the host page lost", true, 1, [this] { host_page_lost(app.handle); }, true},
      {"the host stopped, nothing held", false, 1, [this] { stop_host(app.handle); }, false},
  };
  const InputRecord left_up{.type = InputRecord::Type::mouse, .flags = input_flags::left_up};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.inner()->clients = c.before;
    *app.handle.app.mouse_down->lock() = false;
    if (c.down) msg(R"({"t":"input","d":{"t":"down"}})");
    input.calls.clear();
    // The release takes the mouse lock alone: the state lock stays free.
    std::vector<std::future<void>> takers;
    input.on_send = [&] {
      takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
      EXPECT_EQ(takers.back().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    };
    c.then();
    input.on_send = nullptr;
    EXPECT_EQ(input.calls, c.released ? std::vector<std::vector<InputRecord>>{{left_up}}
                                      : std::vector<std::vector<InputRecord>>{});
    EXPECT_EQ(*app.handle.app.mouse_down->lock(), c.down && !c.released);
  }
}

TEST_F(HostMessages, TheShellIsNeverCalledUnderTheStateLock) {
  std::vector<std::future<void>> takers;
  app.shell.on_call = [&](const std::string& call) {
    takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
    EXPECT_EQ(takers.back().wait_for(std::chrono::seconds(10)), std::future_status::ready) << call;
  };
  app.handle.spawn = [&](std::function<void()>) {
    takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
    EXPECT_EQ(takers.back().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  };
  set_frame("QUJD");
  for (const char* json :
       {R"({"t":"ready"})", R"({"t":"status","s":"online"})", R"({"t":"log","s":"network"})",
        R"({"t":"clients","n":1})", R"({"t":"needFrame"})",
        R"({"t":"input","d":{"t":"quality","v":"low"}})", R"({"t":"clients","n":0})"}) {
    msg(json);
  }
  EXPECT_GE(takers.size(), 10u);
}

TEST(ParseQuality, AcceptsTheThreeWordsExactly) {
  const Json words = Json::parse(R"(["low","mid","high","Low","mid ","medium","",3,null])");
  const std::optional<std::string> expected[] = {"low",        "mid",        "high",
                                                 std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(parse_quality(&words[i]), expected[i]) << words[i];
  }
  EXPECT_EQ(parse_quality(nullptr), std::nullopt);
}

}  // namespace
}  // namespace vorlix
