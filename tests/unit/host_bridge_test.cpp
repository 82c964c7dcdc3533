/*
 * Tests of the unseen host window and its bridge: building it with fixed window options,
 * evaluating scripts in it only while its page is ready and the window exists, stopping it, and
 * recovering when its page or browser process is lost. Each test drives a TestApp's fake shell and
 * reads back the built window options, shell calls, scripts per window label, tray menu texts and
 * the state behind inner(). In the cases shown, a build failure, a lost page and stop_host each
 * move capture_generation on by one, which ends a running capture. bring_online gives the common
 * starting point: a page that is ready, online and has phones.
 */
#include "core/host_bridge.h"

#include <gtest/gtest.h>

#include "core/host_messages.h"
#include "core/json_text.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using testing::TestApp;

TEST(HostBridge, BrowserArgumentsAndBridgeScriptText) {
  // 217 is the length of the concatenated string checked next, so changing the flags means
  // changing both.
  EXPECT_EQ(webview_browser_args.size(), 217u);
  EXPECT_EQ(webview_browser_args,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--disable-background-timer-throttling --disable-renderer-backgrounding "
            "--disable-backgrounding-occluded-windows --autoplay-policy=no-user-gesture-required");
  // The script defines window.webkit.messageHandlers.vorlix.postMessage as a forwarder to the
  // shell's host_msg command, passing the message under msg and swallowing any exception the call
  // throws.
  EXPECT_EQ(host_bridge_script(),
            "\n(function(){\n"
            "  var send = function(m){ try{ window.__shell_invoke('host_msg', {msg: m}); "
            "}catch(e){} };\n"
            "  window.webkit = { messageHandlers: { vorlix: { postMessage: send } } };\n"
            "})();\n");
}

TEST(CreateHostWindow, BuildsTheUnseenWindowAndPushes) {
  TestApp app;
  // The main window and tray must exist first, so the push and the tray text have somewhere to go.
  app.open_main_window_and_tray();
  {
    auto inner = app.inner();
    inner->host_ready = true;
    inner->status = "online";
  }
  create_host_window(app.handle);

  // Index 1 because the main window was built first.
  ASSERT_EQ(app.shell.built_windows.size(), 2u);
  const WindowOptions& o = app.shell.built_windows[1];
  EXPECT_EQ(o.label, "host");
  EXPECT_EQ(o.page, "host.html");
  EXPECT_EQ(o.title, "Vorlix Remote Verbindung");
  EXPECT_EQ(o.width, 64);
  EXPECT_EQ(o.height, 64);
  // Visible to the shell but small and far off screen, unfocused, undecorated and out of the
  // taskbar.
  EXPECT_EQ(o.position, (std::pair{-32000.0, -32000.0}));
  EXPECT_TRUE(o.visible);
  EXPECT_FALSE(o.focused);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_FALSE(o.resizable);
  EXPECT_TRUE(o.maximizable);  // shell default
  EXPECT_FALSE(o.background);
  EXPECT_TRUE(o.unattended);
  EXPECT_EQ(o.browser_args, webview_browser_args);
  EXPECT_EQ(o.init_scripts, std::vector<std::string>{host_bridge_script()});
  EXPECT_FALSE(o.navigation_filter);
  // Only for a lost page: a close request is let through as before.
  ASSERT_TRUE(app.shell.window_handlers.contains("host"));
  // False means the handler let the shell's default go ahead, and a close sets no error text.
  EXPECT_FALSE(app.shell.fire_window_event("host", WindowEvent::close_requested));
  EXPECT_FALSE(app.inner()->error.size());

  // Creation resets readiness and sets status to "starting", pushes once to the main window and
  // sets the tray status entry to "Offline".
  EXPECT_FALSE(app.inner()->host_ready);
  EXPECT_EQ(app.inner()->status, "starting");
  EXPECT_EQ(app.shell.scripts_of("main").size(), 1u);  // pushed
  EXPECT_EQ(app.shell.menu_texts["status"], "Offline");
}

TEST(CreateHostWindow, ASecondCallChangesNothing) {
  TestApp app;
  app.open_main_window_and_tray();
  create_host_window(app.handle);
  {
    auto inner = app.inner();
    inner->host_ready = true;
    inner->status = "online";
  }
  // Cleared so only the calls of the second create are recorded.
  app.shell.calls.clear();
  create_host_window(app.handle);
  // The second call only checks whether a host window exists and leaves readiness and status as
  // they were.
  EXPECT_EQ(app.shell.calls, std::vector<std::string>{"has_window host"});
  EXPECT_TRUE(app.inner()->host_ready);
  EXPECT_EQ(app.inner()->status, "online");
}

TEST(CreateHostWindow, BuildErrorReplacesTheErrorTextAndIsPushed) {
  TestApp app;
  app.open_main_window_and_tray();
  // An earlier error that the build failure must replace, not append to.
  app.inner()->error = "Autostart: alt";
  // The fake build failure. Afterwards no host window exists, and the prefixed text is pushed as
  // the error field.
  app.shell.build_window_error = "WebView2 fehlt";
  create_host_window(app.handle);
  EXPECT_FALSE(app.shell.windows.contains("host"));
  EXPECT_EQ(app.inner()->error, "Verbindung konnte nicht starten: WebView2 fehlt");
  ASSERT_EQ(app.shell.scripts_of("main").size(), 1u);
  EXPECT_NE(app.shell.scripts_of("main")[0].find(
                R"("error":"Verbindung konnte nicht starten: WebView2 fehlt")"),
            std::string::npos);
}

// The settings window, the tray and a host page that is ready and online with
// the phones of `clients`; gives back a sender of further host messages.
auto bring_online(TestApp& app, const char* clients) {
  // The returned sender captures app by reference, so it must not outlive the TestApp it was made
  // for.
  app.open_main_window_and_tray();
  create_host_window(app.handle);
  const auto msg = [&app](const char* json) { handle_host_msg(app.handle, Json::parse(json)); };
  msg(R"({"t":"ready"})");
  msg(R"({"t":"status","s":"online"})");
  msg(clients);
  return msg;
}

TEST(HostWindowFailed, TheWebViewsGivenUpSayWhyAsAHostWindowThatCannotBeBuilt) {
  TestApp app;
  // One client, so a capture is running and its generation can be read next.
  bring_online(app, R"({"t":"clients","n":1,"names":["a"]})");
  const std::uint64_t generation = *app.handle.app.capture_generation;

  // Returns the same text it stores as the error. It also resets readiness, clients and status,
  // ends the capture, pushes and sets the tray text.
  const std::string text = host_window_failed(app.handle, "the browser process ended");
  EXPECT_EQ(text, "Verbindung konnte nicht starten: the browser process ended");
  {
    auto inner = app.inner();
    EXPECT_EQ(inner->error, text);
    EXPECT_FALSE(inner->host_ready);
    EXPECT_EQ(inner->clients, 0u);
    EXPECT_EQ(inner->status, "offline");
  }
  EXPECT_EQ(*app.handle.app.capture_generation, generation + 1);  // the capture ends
  EXPECT_NE(app.shell.scripts_of("main").back().find("\"error\":" + js_string(text)),
            std::string::npos);
  EXPECT_EQ(app.shell.menu_texts["status"], "Offline");
}

TEST(HostPageLost, ReportsTheLossDropsThePhonesAndRecoversOnTheFreshLoad) {
  TestApp app;
  const auto msg = bring_online(app, R"({"t":"clients","n":2,"names":["a","b"]})");
  const std::uint64_t generation = *app.handle.app.capture_generation;
  const auto pushes = app.shell.scripts_of("main").size();

  // The shell's default, loading the page again, is left to happen.
  EXPECT_FALSE(app.shell.fire_window_event("host", WindowEvent::render_process_gone));
  {
    auto inner = app.inner();
    EXPECT_FALSE(inner->host_ready);
    EXPECT_EQ(inner->clients, 0u);
    EXPECT_TRUE(inner->names.empty());
    EXPECT_EQ(inner->status, "offline");
    // The loss text replaces the error, and the names are cleared together with the client count.
    EXPECT_EQ(inner->error, kHostPageLostText);
  }
  EXPECT_EQ(*app.handle.app.capture_generation, generation + 1);  // the capture ends
  ASSERT_EQ(app.shell.scripts_of("main").size(), pushes + 1);
  const std::string pushed = app.shell.scripts_of("main").back();
  EXPECT_NE(pushed.find(R"("status":"offline")"), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("\"error\":" + js_string(kHostPageLostText)), std::string::npos) << pushed;
  EXPECT_EQ(app.shell.menu_texts["status"], "Offline");
  EXPECT_TRUE(app.shell.windows.contains("host"));  // the window stays; its page comes back

  // While the page is lost host_ready is false, so scripts are dropped rather than sent to it.
  const auto before = app.shell.scripts_of("host").size();
  eval_in_host(app.handle, "H.frame('to a dead page')");
  EXPECT_EQ(app.shell.scripts_of("host").size(), before);

  // The fresh page says "ready", is started with the same id and goes online.
  msg(R"({"t":"ready"})");
  ASSERT_EQ(app.shell.scripts_of("host").size(), before + 1);
  EXPECT_EQ(app.shell.scripts_of("host").back().rfind("H.start({\"id\":\"qd-remote-", 0), 0u);
  msg(R"({"t":"status","s":"online"})");
  EXPECT_EQ(app.inner()->status, "online");
  EXPECT_EQ(app.inner()->error, "");
  EXPECT_EQ(app.shell.menu_texts["status"], "Bereit");
  // A phone connecting again starts a capture.
  msg(R"({"t":"clients","n":1,"names":["a"]})");
  EXPECT_EQ(*app.handle.app.capture_generation, generation + 2);
}

TEST(EvalInHost, DropsScriptsUntilReadyAndWithoutWindow) {
  TestApp app;
  // No main window or tray is needed. Creation leaves host_ready false, so the early script is
  // dropped.
  create_host_window(app.handle);
  eval_in_host(app.handle, "H.frame('early')");  // before "ready": lost
  app.inner()->host_ready = true;
  eval_in_host(app.handle, "H.frame('a')");
  EXPECT_EQ(app.shell.scripts_of("host"), std::vector<std::string>{"H.frame('a')"});

  stop_host(app.handle);
  app.inner()->host_ready = true;  // even if it were ready, the window is gone
  eval_in_host(app.handle, "H.frame('late')");
  // destroy removed the window, so scripts are dropped even while host_ready is true.
  EXPECT_EQ(app.shell.scripts_of("host"), std::vector<std::string>{"H.frame('a')"});
}

TEST(StopHost, DestroysResetsAndAdvancesTheGenerationWithoutPush) {
  TestApp app;
  app.open_main_window_and_tray();
  create_host_window(app.handle);
  *app.handle.app.capture_generation = 7;
  {
    auto inner = app.inner();
    inner->host_ready = true;
    inner->clients = 2;
    inner->names = {"a", "b"};
    inner->status = "online";
    // error and last_frame_hash are set so the test can see that stop_host leaves them alone; the
    // generation was set to 7 above so its single step to 8 shows.
    inner->error = "bleibt";
    inner->last_frame_hash = 5;
  }
  app.shell.calls.clear();
  stop_host(app.handle);

  // Exactly two shell calls: a check for the window, then its destruction.
  EXPECT_EQ(app.shell.calls, (std::vector<std::string>{"has_window host", "destroy host"}));
  EXPECT_FALSE(app.shell.windows.contains("host"));
  EXPECT_EQ(*app.handle.app.capture_generation, 8u);
  auto inner = app.inner();
  EXPECT_FALSE(inner->host_ready);
  EXPECT_EQ(inner->clients, 0u);
  EXPECT_TRUE(inner->names.empty());
  EXPECT_EQ(inner->status, "offline");
  // Unlike a lost page, stopping keeps the error text as it was.
  EXPECT_EQ(inner->error, "bleibt");
  EXPECT_EQ(inner->last_frame_hash, 5u);
}

TEST(StopHost, WithoutWindowOrWithAFailingDestroyStillResets) {
  // Once without a host window and once with one whose destroy fails. Either way the generation
  // steps from 0 to 1 and clients and status are reset.
  for (const bool build : {false, true}) {
    TestApp app;
    if (build) create_host_window(app.handle);
    app.shell.failing = {"destroy"};
    app.inner()->clients = 1;
    stop_host(app.handle);
    EXPECT_EQ(*app.handle.app.capture_generation, 1u);
    EXPECT_EQ(app.inner()->clients, 0u);
    EXPECT_EQ(app.inner()->status, "offline");
  }
}

}  // namespace
}  // namespace vorlix
