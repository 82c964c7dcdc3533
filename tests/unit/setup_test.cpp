/*
 * Checks setup_app and the handlers it installs. It builds the settings window and its event
 * handler, the tray, two background loops and the host window with its handler in that order, and
 * ends with a first state push. A failing settings window or tray aborts setup and returns the
 * error text, while a failing host window only records an error. The remaining tests drive the
 * handlers through the fake shell: the navigation filter, closing, showing the window, a second
 * instance, tray menu items and tray icon clicks.
 */
#include "core/setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/host_bridge.h"
#include "core/product.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using ::testing::ElementsAre;
using testing::StopLoop;
using testing::TestApp;

// The calls that build things, in the order made.
std::vector<std::string> builds(const std::vector<std::string>& calls) {
  // Keeps only the build_ and on_window_event entries of the fake shell's call log, in their
  // order.
  std::vector<std::string> out;
  std::ranges::copy_if(calls, std::back_inserter(out), [](const std::string& c) {
    return c.starts_with("build_") || c.starts_with("on_window_event");
  });
  return out;
}

TEST(Setup, BuildsTheSettingsWindowTrayThreadsAndHostWindowInOrder) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, false), std::nullopt);

  // Each window gets its event handler right after it is built, and the host window comes after
  // the tray.
  EXPECT_THAT(builds(t.shell.calls),
              ElementsAre("build_window main", "on_window_event main", "build_tray main",
                          "build_window host", "on_window_event host"));
  const WindowOptions& main = t.shell.built_windows.at(0);
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Vorlix Remote");
  EXPECT_EQ(main.width, 460);
  EXPECT_EQ(main.height, 760);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.unattended);
  EXPECT_EQ(main.position, std::nullopt);
  ASSERT_TRUE(main.background.has_value());
  EXPECT_EQ(main.background->r, 24);
  EXPECT_EQ(main.background->g, 24);
  EXPECT_EQ(main.background->b, 24);
  EXPECT_EQ(main.background->a, 255);
  EXPECT_EQ(main.browser_args, webview_browser_args);
  EXPECT_TRUE(main.init_scripts.empty());
  // The settings page may not navigate to an outside site.
  ASSERT_TRUE(main.navigation_filter);
  EXPECT_FALSE(main.navigation_filter(ParsedUrl{"https", "example.com"}));

  const TrayOptions& tray = t.shell.built_trays.at(0);
  EXPECT_EQ(tray.tooltip, "Vorlix Remote");
  EXPECT_FALSE(tray.menu_on_left_click);
  std::vector<std::tuple<std::string, std::string, bool>> menu;
  for (const auto& item : tray.menu) menu.emplace_back(item.id, item.text, item.enabled);
  EXPECT_THAT(
      menu, ElementsAre(std::tuple{"status", "Verbindet …", false}, std::tuple{"", "", true},
                        std::tuple{"open", "Vorlix Remote öffnen", true},
                        std::tuple{"site", std::string(kMakerHost), true}, std::tuple{"", "", true},
                        std::tuple{"quit", "Vorlix Remote beenden", true}));
  // The handle keeps the status item's id, and pushes update that item's text.
  EXPECT_EQ(*t.handle.tray_status->lock(), "status");

  // Host window creation ends with the first push, which reaches page and tray.
  EXPECT_EQ(t.shell.scripts_of("main").size(), 1u);
  // Status starting with no phones reads Offline.
  EXPECT_EQ(t.shell.menu_texts["status"], "Offline");
}

TEST(Setup, AutostartCreatesTheSettingsWindowHidden) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, true), std::nullopt);
  EXPECT_FALSE(t.shell.built_windows.at(0).visible);
  EXPECT_TRUE(t.shell.windows.contains("main"));
  EXPECT_FALSE(t.shell.visible.contains("main"));
}

TEST(Setup, SpawnsKeepAwakeThenFrameKeepAlive) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, false), std::nullopt);
  ASSERT_EQ(t.spawned.size(), 2u);

  // Told apart by their pauses: keep-awake passes at once and then waits 20 s,
  // the keep-alive waits 1 s before its first pass.
  t.clock.stop_after_sleeps = 1;
  EXPECT_THROW(t.spawned[0](), StopLoop);
  EXPECT_EQ(t.os.keep_awake_calls.size(), 1u);
  EXPECT_THROW(t.spawned[1](), StopLoop);
  EXPECT_THAT(t.clock.sleeps(), ElementsAre(std::chrono::seconds(20), std::chrono::seconds(1)));
}

TEST(Setup, ErrorsOfWindowOrTrayEndTheStepBeforeLaterSteps) {
  for (const bool window_fails : {true, false}) {
    SCOPED_TRACE(window_fails ? "window" : "tray");
    TestApp t;
    (window_fails ? t.shell.build_window_error : t.shell.build_tray_error) = "kaputt";
    EXPECT_EQ(setup_app(t.handle, false), "kaputt");
    EXPECT_EQ(t.shell.built_trays.size(), 0u);
    EXPECT_TRUE(t.spawned.empty());
    EXPECT_FALSE(t.shell.windows.contains("host"));
  }
}

TEST(Setup, AFailedHostWindowOnlySetsTheErrorText) {
  TestApp t;
  t.shell.on_call = [&](const std::string& call) {
    // The error is set only once the host window is being built, so the settings window and tray
    // succeed.
    if (call == "build_window host") t.shell.build_window_error = "kein Fenster";
  };
  EXPECT_EQ(setup_app(t.handle, false), std::nullopt);
  // The host error is prefixed and kept in the state for the page, while setup still reports
  // success and starts both loops.
  EXPECT_EQ(t.inner()->error, "Verbindung konnte nicht starten: kein Fenster");
  EXPECT_EQ(t.spawned.size(), 2u);
}

TEST(MainNavigation, AllowsOwnPagesAboutHostlessAndLocalhostSuffixes) {
  struct Case {
    std::string scheme, host;
    bool allowed;
  };
  // Allowed are the vorlix scheme with localhost or no host, hostless about and data, and http or
  // https hosts ending in localhost. The suffix test is plain text, so mylocalhost passes and
  // localhost.example.com fails. Addresses, file URLs and other hosts are refused.
  const Case cases[] = {
      {"vorlix", "localhost", true},
      {"vorlix", "", true},
      {"about", "", true},
      {"data", "", true},
      {"http", "localhost", true},
      {"https", "localhost", true},
      {"http", "app.localhost", true},
      {"http", "mylocalhost", true},
      {"https", "example.com", false},
      {"http", "localhost.example.com", false},
      {"http", "127.0.0.1", false},
      {"http", "ocalhost", false},
      {"http", "LOCALHOST", false},  // hosts arrive normalised; the test is byte for byte
      {"file", "server", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_main_navigation(ParsedUrl{c.scheme, c.host}), c.allowed)
        << c.scheme << "://" << c.host;
  }
}

TEST(MainWindowEvents, CloseRequestHidesAndIsPreventedOthersDoNothing) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, false), std::nullopt);
  t.shell.calls.clear();
  // Events other than a close request return false and call nothing in the shell.
  EXPECT_FALSE(t.shell.fire_window_event("main", WindowEvent::other));
  // A lost page is left to the shell's fresh load; the page asks for its state itself.
  EXPECT_FALSE(t.shell.fire_window_event("main", WindowEvent::render_process_gone));
  EXPECT_TRUE(t.shell.calls.empty());

  // true means the close is prevented; the window is hidden and still exists.
  EXPECT_TRUE(t.shell.fire_window_event("main", WindowEvent::close_requested));
  EXPECT_TRUE(t.shell.windows.contains("main"));
  EXPECT_FALSE(t.shell.visible.contains("main"));

  t.shell.failing = {"hide"};  // a failed hide still prevents the close
  EXPECT_TRUE(t.shell.fire_window_event("main", WindowEvent::close_requested));
}

TEST(ShowMainWindow, RunsEveryStepWhateverTheOneBeforeReported) {
  TestApp t;
  t.open_main_window_and_tray();
  t.shell.failing = {"show", "unminimize"};
  // Show, unminimize and focus each run even after a failure; without a window only the lookup
  // happens.
  show_main_window(t.handle);
  EXPECT_THAT(t.shell.calls,
              ElementsAre("has_window main", "show main", "unminimize main", "focus main"));

  TestApp none;
  show_main_window(none.handle);
  EXPECT_THAT(none.shell.calls, ElementsAre("has_window main"));
}

TEST(SecondInstance, BringsTheHiddenWindowForwardWhateverItsArguments) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, true), std::nullopt);
  // The arguments and working directory of the second launch are not looked at, even --autostart.
  on_second_instance(t.handle, {"/opt/vorlix-remote", "--autostart"}, "/home");
  EXPECT_TRUE(t.shell.visible.contains("main"));
  EXPECT_EQ(t.shell.calls.back(), "focus main");
}

TEST(TrayMenu, ItemsOpenShowTheSiteAndQuit) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, true), std::nullopt);

  t.shell.click_menu_item("open");
  EXPECT_TRUE(t.shell.visible.contains("main"));

  t.shell.failing = {"open_url"};  // the failure is ignored
  t.shell.click_menu_item("site");
  EXPECT_EQ(t.shell.calls.back(), "open_url https://" + std::string(kMakerHost));

  t.shell.calls.clear();
  // The disabled status item and unknown ids do nothing.
  t.shell.click_menu_item("status");
  t.shell.click_menu_item("unknown");
  EXPECT_TRUE(t.shell.calls.empty());
}

TEST(TrayMenu, QuitStopsTheHostThenExitsWithZeroWithoutAPush) {
  TestApp t;
  ASSERT_EQ(setup_app(t.handle, false), std::nullopt);
  {
    auto inner = t.inner();
    inner->clients = 2;
    inner->names = {"A", "B"};
    inner->host_ready = true;
  }
  // The generation is read before quitting so the check below can see quit raise it by exactly
  // one.
  const auto generation = t.handle.app.capture_generation->load();
  t.shell.calls.clear();

  t.shell.click_menu_item("quit");
  // Only the host window is destroyed before exit 0, and no page or tray update follows. The state
  // is still reset to offline with no phones.
  EXPECT_THAT(t.shell.calls, ElementsAre("has_window host", "destroy host", "exit 0"));
  EXPECT_FALSE(t.shell.windows.contains("host"));
  EXPECT_EQ(t.handle.app.capture_generation->load(), generation + 1);
  auto inner = t.inner();
  EXPECT_EQ(inner->status, "offline");
  EXPECT_EQ(inner->clients, 0u);
  EXPECT_TRUE(inner->names.empty());
}

TEST(TrayIcon, OnlyALeftButtonReleaseShowsTheWindow) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  // Only a release of the left button in a plain click shows the window; presses, other buttons,
  // double clicks and hover events do not.
  const Case cases[] = {
      {{Kind::click, MouseButton::left, ButtonState::up}, true},
      {{Kind::click, MouseButton::left, ButtonState::down}, false},
      {{Kind::click, MouseButton::right, ButtonState::up}, false},
      {{Kind::click, MouseButton::middle, ButtonState::up}, false},
      {{Kind::double_click, MouseButton::left, ButtonState::up}, false},
      {{Kind::enter, MouseButton::left, ButtonState::up}, false},
      {{Kind::move, MouseButton::left, ButtonState::up}, false},
      {{Kind::leave, MouseButton::left, ButtonState::up}, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    ASSERT_EQ(setup_app(t.handle, true), std::nullopt);
    t.shell.fire_tray_icon_event(c.event);
    EXPECT_EQ(t.shell.visible.contains("main"), c.shows)
        << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button) << " "
        << static_cast<int>(c.event.state);
  }
}

}  // namespace
}  // namespace vorlix
