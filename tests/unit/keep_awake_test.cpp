#include "core/keep_awake.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace vorlix {
namespace {

using testing::StopLoop;
using testing::TestApp;

TEST(KeepAwake, PassChoosesTheCallFromPhonesAndTheOption) {
  struct Case {
    std::uint64_t clients;
    std::optional<bool> awake;
    std::vector<bool> calls;  // keep_awake(display) arguments
  };
  const Case cases[] = {
      {0, std::nullopt, {false}}, {0, true, {false}},        {0, false, {}},
      {1, false, {true}},         {3, std::nullopt, {true}},
  };
  for (const auto& c : cases) {
    TestApp app;
    app.inner()->clients = c.clients;
    app.inner()->settings.awake = c.awake;
    keep_awake_pass(*app.handle.app.inner, app.os);
    EXPECT_EQ(app.os.keep_awake_calls, c.calls) << c.clients;
  }
}

TEST(KeepAwake, LoopCallsAtOnceThenEveryTwentySecondsAndFollowsChanges) {
  TestApp app;
  app.clock.stop_after_sleeps = 4;
  app.clock.on_sleep = [&](std::size_t n) {
    if (n == 1) app.inner()->clients = 1;             // a phone connects
    if (n == 2) app.inner()->clients = 0;             // and leaves
    if (n == 2) app.inner()->settings.awake = false;  // and the option goes off
  };
  EXPECT_THROW(keep_awake_loop(app.handle.app.inner, app.os, app.clock), StopLoop);
  EXPECT_EQ(app.os.keep_awake_calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(app.clock.sleeps(), std::vector<Clock::duration>(4, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace vorlix
