#include "core/push_state.h"

#include <future>

#include <gtest/gtest.h>

#include "core/page_state.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using testing::TestApp;

TEST(TrayStatusText, PhonesWinThenOnlineElseOffline) {
  struct Case {
    std::uint64_t clients;
    const char* status;
    const char* text;
  };
  const Case cases[] = {
      {0, "starting", "Offline"},        {0, "online", "Bereit"},
      {0, "offline", "Offline"},         {2, "offline", "iPhone verbunden"},
      {1, "online", "iPhone verbunden"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_text(c.clients, c.status), c.text);
}

TEST(PushState, UpdatesThePageThenTheTray) {
  TestApp app;
  app.open_main_window_and_tray();
  app.shell.hide_window("main");  // a hidden page is kept up to date too
  app.shell.calls.clear();
  app.inner()->status = "online";
  std::string expected_state;
  {
    auto inner = app.inner();
    expected_state = compact_json(build_state_json(*inner, app.os));
  }

  push_state(app.handle);

  EXPECT_EQ(app.shell.scripts_of("main"),
            std::vector<std::string>{"window.R&&R.update(" + expected_state + ")"});
  EXPECT_EQ(app.shell.calls,
            (std::vector<std::string>{"has_window main", "eval main", "has_tray_icon main",
                                      "tooltip main Vorlix Remote \xC2\xB7 Bereit",
                                      "menu_text status Bereit"}));
  EXPECT_EQ(app.shell.menu_texts["status"], "Bereit");
}

TEST(PushState, SkipsWhatIsMissing) {
  {  // nothing built yet: nothing happens
    TestApp app;
    push_state(app.handle);
    EXPECT_EQ(app.shell.calls, (std::vector<std::string>{"has_window main", "has_tray_icon main"}));
  }
  {  // no window, tray without its status item: the tooltip alone
    TestApp app;
    TrayOptions tray;
    tray.id = "main";
    app.shell.build_tray(tray);
    app.shell.calls.clear();
    push_state(app.handle);
    EXPECT_EQ(app.shell.calls,
              (std::vector<std::string>{"has_window main", "has_tray_icon main",
                                        "tooltip main Vorlix Remote \xC2\xB7 Offline"}));
  }
  {  // window but no tray: the page part still happens
    TestApp app;
    WindowOptions main;
    main.label = "main";
    app.shell.build_window(main);
    app.shell.calls.clear();
    push_state(app.handle);
    EXPECT_EQ(app.shell.calls,
              (std::vector<std::string>{"has_window main", "eval main", "has_tray_icon main"}));
  }
}

TEST(PushState, FailuresOfTheShellAreIgnored) {
  TestApp app;
  app.open_main_window_and_tray();
  app.shell.failing = {"eval", "tooltip", "menu_text"};
  app.inner()->clients = 1;
  push_state(app.handle);
  EXPECT_EQ(app.shell.calls.back(), "menu_text status iPhone verbunden");
}

TEST(PushState, CallsTheShellWithoutHoldingTheStateLock) {
  TestApp app;
  app.open_main_window_and_tray();
  // While the shell is called, another thread must get the lock. The futures
  // outlive the push, so a lock wrongly held shows as a failure, not a hang.
  std::vector<std::future<void>> takers;
  app.shell.on_call = [&](const std::string& call) {
    takers.push_back(std::async(std::launch::async, [&] { app.inner()->error.size(); }));
    EXPECT_EQ(takers.back().wait_for(std::chrono::seconds(10)), std::future_status::ready) << call;
  };
  push_state(app.handle);
  EXPECT_EQ(takers.size(), 5u);
}

}  // namespace
}  // namespace vorlix
