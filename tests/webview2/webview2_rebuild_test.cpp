// The shell with the real web view over a stand-in runtime (as
// WebView2Loader.dll beside the program) whose browser process the test ends,
// at times of the test's own clock: the views are rebuilt at most three times
// within a minute; an engine that cannot be started again stops it too, a
// window closed meanwhile does not; a quit ends a rebuild before it starts
// another engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/page_link/page_origin.h"
#include "shell/win32/webview2/webview2_factory.h"
#include "shell/win32/win32_shell.h"
#include "webview2/stand_in.h"
#include "windows/desktop.h"

namespace vorlix {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::StandIn;

constexpr char kFailure[] = "Verbindung konnte nicht starten: ";

WindowOptions window_options(const char* label, const char* page) {
  WindowOptions o;
  o.label = label;
  o.page = page;
  o.title = page;
  o.width = 460;
  o.height = 400;
  o.visible = false;
  o.resizable = false;
  o.maximizable = false;
  o.background = Rgba{24, 24, 24, 255};
  return o;
}

class Rebuilds : public ::testing::Test {
 protected:
  Rebuilds() : loader(testing::program_folder() + L"\\WebView2Loader.dll") {
    loader.answer(S_OK, false);
    AppContext context{"Vorlix Remote", "0",         "vorlix-test", {"main", "host"}, "vorlix",
                       AssetTable({}),  std::nullopt};
    shell = std::make_unique<Win32Shell>(
        std::move(context), InvokeHandler{}, webview2_factory(page_origin()), nullptr,
        SecondInstanceHandler{}, system_dpi_calls(), [this] { return now; });
    EXPECT_EQ(shell->start(), std::nullopt);
    shell->on_views_failed([this](std::string_view why) {
      failures.emplace_back(why);
      return kFailure + std::string(why);
    });
    EXPECT_EQ(shell->build_window(window_options("main", "index.html")), std::nullopt);
    EXPECT_EQ(shell->build_window(window_options("host", "host.html")), std::nullopt);
  }

  int environments() const { return loader.last_call()->calls; }
  int controllers() const { return loader.last_call()->controllers; }
  // Runs the loop until the stand-in made that many environments and
  // controllers, and a little longer, in which no further one may come.
  bool settle(int made_environments, int made_controllers) {
    testing::pump_until(
        [&] { return environments() >= made_environments && controllers() >= made_controllers; });
    testing::pump_for(std::chrono::milliseconds(300));
    return environments() == made_environments && controllers() == made_controllers;
  }
  // The text that stands in the window in place of its page, if any.
  std::optional<std::string> notice(const char* title) {
    const HWND window =
        FindWindowW(L"VorlixRemoteWindow", std::wstring(title, title + strlen(title)).c_str());
    const HWND text = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    if (text == nullptr) return std::nullopt;
    wchar_t buffer[512] = {};
    GetWindowTextW(text, buffer, 511);
    return std::string(buffer, buffer + wcslen(buffer));  // ASCII here
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  StandIn loader;
  std::unique_ptr<Win32Shell> shell;
  std::vector<std::string> failures;
};

struct Losses {
  const char* name;
  std::vector<int> seconds;  // when the browser process ends
  bool last_rebuilt;
};

void PrintTo(const Losses& losses, std::ostream* out) { *out << losses.name; }

class RebuildsOverTime : public Rebuilds, public ::testing::WithParamInterface<Losses> {};

TEST_P(RebuildsOverTime, AtMostThreeWithinAMinuteAndThenTheReasonInBothWindows) {
  ASSERT_TRUE(loader.ready());
  ASSERT_TRUE(settle(1, 2));
  const Losses& losses = GetParam();
  const auto start = now;
  for (std::size_t i = 0; i < losses.seconds.size(); ++i) {
    now = start + std::chrono::seconds(losses.seconds[i]);
    loader.end_browser();
    const bool rebuilt = i + 1 < losses.seconds.size() || losses.last_rebuilt;
    const int rebuilds = static_cast<int>(i) + (rebuilt ? 1 : 0);
    ASSERT_TRUE(settle(1 + rebuilds, 2 + 2 * rebuilds))
        << "a new engine and both views " << rebuilds << " times, lost at " << losses.seconds[i]
        << " s";
  }
  if (losses.last_rebuilt) {
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_EQ(notice("index.html"), std::nullopt);
    return;
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("4 times within a minute"));
  EXPECT_EQ(notice("index.html"), kFailure + failures[0]);
  EXPECT_EQ(notice("host.html"), kFailure + failures[0]);
  EXPECT_EQ(loader.last_call()->controllers_closed, controllers()) << "every view closed";

  const int made_environments = environments();
  loader.end_browser();  // nothing is subscribed any more; and nothing happens
  EXPECT_TRUE(settle(made_environments, controllers()));
  EXPECT_EQ(failures.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, RebuildsOverTime,
    ::testing::Values(Losses{"FourthWithinAMinuteStops", {0, 20, 40, 59}, false},
                      Losses{"FourthAfterAMinuteRebuilds", {0, 20, 40, 61}, true},
                      Losses{"ThreeInTheLastMinuteStop", {0, 20, 40, 61, 79}, false}),
    [](const ::testing::TestParamInfo<Losses>& info) { return std::string(info.param.name); });

TEST_F(Rebuilds, AWindowClosedDuringARebuildStopsNeitherItNorTheNext) {
  ASSERT_TRUE(loader.ready());
  ASSERT_TRUE(settle(1, 2));
  // Closed as by taskkill without /f, while the host's view, the rebuild's
  // first, is awaited.
  loader.end_browser();
  PostMessageW(FindWindowW(L"VorlixRemoteWindow", L"host.html"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(settle(3, 4)) << "the settings window's view tries a new engine";
  EXPECT_FALSE(shell->has_window("host"));
  EXPECT_THAT(failures, IsEmpty());
  EXPECT_EQ(notice("index.html"), std::nullopt);

  loader.end_browser();
  EXPECT_TRUE(settle(4, 5)) << "the next loss is rebuilt too";
  EXPECT_THAT(failures, IsEmpty());
}

TEST_F(Rebuilds, AnEngineThatCannotBeStartedAgainStopsThem) {
  ASSERT_TRUE(loader.ready());
  ASSERT_TRUE(settle(1, 2));
  loader.answer(E_ACCESSDENIED, false);
  loader.end_browser();
  EXPECT_TRUE(settle(2, 2)) << "tried once for the first window; not again for the second";
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("0x80070005"));
  EXPECT_EQ(notice("index.html"), kFailure + failures[0]);
  EXPECT_EQ(notice("host.html"), kFailure + failures[0]);
}

TEST_F(Rebuilds, AQuitWhileTheNewEngineIsAwaitedStartsNoFurtherOne) {
  ASSERT_TRUE(loader.ready());
  ASSERT_TRUE(settle(1, 2));
  // The tray's quit arrives in the loop that awaits the new engine: it is
  // queued behind the rebuild, ahead of the engine's answer.
  static Win32Shell* quitting_shell = nullptr;
  quitting_shell = shell.get();
  loader.end_browser();
  SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    quitting_shell->exit(0);
  });
  bool quit = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  EXPECT_TRUE(quit) << "the quit reaches the program's own loop";
  EXPECT_EQ(environments(), 2) << "the rebuild's one, and no other on the way out";
  EXPECT_THAT(failures, IsEmpty()) << "quitting is no failure";
}

}  // namespace
}  // namespace vorlix
