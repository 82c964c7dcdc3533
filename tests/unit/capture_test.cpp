/*
 * Tests the capture module's pure numbers (quality table, frame size, cursor placement, frame
 * hash), then drives capture_loop, resend_pass and resend_loop on the test thread over FakeScreen,
 * FakeShell and FakeClock. Each loop test stores a generation, calls capture_loop with it, and
 * ends the thread by bumping the shared generation, dropping clients to zero, or letting the fake
 * clock throw StopLoop. Pushed frames show up as scripts evaluated in the "host" window, and the
 * clock's recorded sleeps show the pacing. Shared state lives in AppInner, reached through the
 * locked guard from TestApp::inner().
 */
#include "core/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/frame_codec.h"
#include "support/fake_screen.h"
#include "support/test_app.h"

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using testing::FakeScreen;
using testing::StopLoop;
using testing::TestApp;

// ---- Numbers: quality table, geometry, cursor, rounding, hash ----

TEST(QualityTable, MapsTheQualityTextToItsLevelAndSettings) {
  // Each case pairs a quality text with its level and three derived settings; only exact lowercase
  // "low", "mid" and "high" are recognised, and "", "Low" and "ultra" all fall back to level 1.
  struct Case {
    const char* text;
    int level, width, jpeg;
    std::chrono::milliseconds period;
  };
  for (const Case& c : {Case{"low", 0, 1100, 45, 100ms}, Case{"mid", 1, 1600, 60, 66ms},
                        Case{"high", 2, 2200, 75, 50ms}, Case{"", 1, 1600, 60, 66ms},
                        Case{"Low", 1, 1600, 60, 66ms}, Case{"ultra", 1, 1600, 60, 66ms}}) {
    SCOPED_TRACE(c.text);
    const int level = quality_level(c.text);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(quality_target_width(level), c.width);
    EXPECT_EQ(jpeg_quality(level), c.jpeg);
    EXPECT_EQ(frame_period(level), c.period);
  }
}

TEST(FrameGeometry, ScalesDownToTheTargetWidthWithMinimumSizes) {
  struct Case {
    int sw, sh;
    int w[3], h[3];  // by level
  };
  // Worked numbers: 3840×2160 at level 2 scales by 2200/3840, giving height 1237.5, rounded to
  // 1238; 7680×1080 at level 0 gives 1080 × 1100/7680 ≈ 154.7, replaced by the minimum height 200;
  // 300×150 is raised to 320×200 by both minimums.
  const Case cases[] = {
      {1920, 1080, {1100, 1600, 1920}, {619, 900, 1080}},
      {3840, 2160, {1100, 1600, 2200}, {619, 900, 1238}},  // 1237.5 rounds up
      {1366, 768, {1100, 1366, 1366}, {618, 768, 768}},
      {1024, 768, {1024, 1024, 1024}, {768, 768, 768}},   // never enlarged
      {7680, 1080, {1100, 1600, 2200}, {200, 225, 309}},  // 155 raised to 200
      {300, 150, {320, 320, 320}, {200, 200, 200}},       // both minimums
  };
  for (const Case& c : cases) {
    for (int level = 0; level < 3; ++level) {
      SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " level " +
                   std::to_string(level));
      const FrameGeometry g = frame_geometry(c.sw, c.sh, level);
      EXPECT_EQ(g.w, c.w[level]);
      EXPECT_EQ(g.h, c.h[level]);
      // The scale is capped at 1, so it stays at 1 even where the minimums make the frame larger
      // than the screen.
      EXPECT_EQ(g.s, std::min(quality_target_width(level) / double(c.sw), 1.0));
    }
  }
}

TEST(CursorPlacement, ScalesTheSystemCursorSizeWithAMinimumOf14) {
  struct Case {
    int sw, level, size;
  };
  for (const Case& c : {Case{1920, 0, 18}, Case{1920, 1, 27}, Case{1920, 2, 32}, Case{3840, 0, 14},
                        Case{3840, 1, 14}, Case{3840, 2, 18}}) {
    SCOPED_TRACE(std::to_string(c.sw) + " level " + std::to_string(c.level));
    // With a 1920 screen, level 0 scales by 1100/1920 ≈ 0.573 and a 32-pixel cursor becomes 18.3 →
    // 18; level 1 gives 26.7 → 27; level 2 keeps 32; on 3840 at level 0, 9.2 is raised to 14.
    const double s = frame_geometry(c.sw, c.sw * 9 / 16, c.level).s;
    // Position and hotspot are zero here; only the 32×32 size and the scale matter to this test.
    const CursorPlacement p = cursor_placement(0, 0, 0, 0, 32, 32, s);
    EXPECT_EQ(p.cx, c.size);
    EXPECT_EQ(p.cy, c.size);
  }
}

TEST(CursorPlacement, PositionIsTheHotspotCornerScaledAndRoundedAwayFromZero) {
  // (1001 - 4) × 0.5 = 498.5 → 499; (3 - 6) × 0.5 = -1.5 → -2: off the frame stays off.
  const CursorPlacement p = cursor_placement(1001, 3, 4, 6, 32, 24, 0.5);
  EXPECT_EQ(p.x, 499);
  EXPECT_EQ(p.y, -2);
  // Width 32 × 0.5 = 16, while height 24 × 0.5 = 12 is raised to the minimum of 14.
  EXPECT_EQ(p.cx, 16);
  EXPECT_EQ(p.cy, 14);
  // Differences beyond 32 bits saturate instead of wrapping.
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  // kMax minus a hotspot of -10 and kMin minus 10 both leave the int range, so the expected
  // results are the limits themselves.
  const CursorPlacement far = cursor_placement(kMax, kMin, -10, 10, 32, 32, 1.0);
  EXPECT_EQ(far.x, kMax);
  EXPECT_EQ(far.y, kMin);
}

TEST(FrameHash, SamplesOneLittleEndianWordEvery148Bytes) {
  EXPECT_EQ(frame_hash(std::vector<std::uint8_t>(151, 0)), 0xaf63bd4c8601b7dfULL);
  EXPECT_EQ(frame_hash(std::vector<std::uint8_t>(152, 0)), 0x08328807b4eb6fedULL);
  EXPECT_EQ(frame_hash(std::vector<std::uint8_t>{1, 2, 3, 4}), 0xae61bc45b84b502cULL);

  // Bytes between sampling points do not count; a sampled byte does.
  std::vector<std::uint8_t> bytes(1000, 7);
  const std::uint64_t base = frame_hash(bytes);
  // Bytes 4 and 147 lie between the sampled words at offsets 0–3 and 148–151, so changing them
  // must leave the hash as it was; byte 151 falls inside the second sampled word.
  bytes[4] = bytes[147] = 99;
  EXPECT_EQ(frame_hash(bytes), base);
  bytes[148 + 3] = 99;
  EXPECT_NE(frame_hash(bytes), base);
}

// ---- The capture thread ----

class CaptureLoopTest : public ::testing::Test {
 protected:
  // Every loop test starts with a host window, a ready host page and one connected phone, so
  // capture_loop has a reason to grab and push; single tests override these before running.
  CaptureLoopTest() {
    app.handle.screen = &screen;
    app.shell.windows.insert("host");
    auto inner = app.inner();
    inner->host_ready = true;
    inner->clients = 1;
  }

  std::vector<std::string> pushed() { return app.shell.scripts_of("host"); }

  // The exact script a pushed frame must produce: the pixels encoded at the given level, padded
  // base64, wrapped in H.frame('…').
  static std::string script_for(const Frame& frame, int level) {
    return "H.frame('" + base64_standard(*encode_frame(frame.pixels, frame.w, frame.h, level)) +
           "')";
  }

  // Runs one capture thread on the test thread, as generation 1.
  void run_loop() {
    // The stored generation must equal the one passed in, or the loop ends at its entry check
    // without grabbing.
    app.handle.app.capture_generation->store(1);
    capture_loop(app.handle, 1);
  }
  // Bumping the shared counter makes generation 1 stale; called from on_grab, it lets the frame in
  // hand finish and ends the loop at its next check.
  void make_stale() { app.handle.app.capture_generation->fetch_add(1); }

  TestApp app;
  FakeScreen screen;
  const Frame grey = FakeScreen::solid(320, 200, 90, 90, 90);
  const Frame blue = FakeScreen::solid(320, 200, 200, 40, 10);
};

// start_capture bumps the generation on each call and passes the body to spawn, which TestApp only
// stores, so two calls leave generation 2 and two bodies, the first already stale.
TEST_F(CaptureLoopTest, StartCaptureHandsANewGenerationToADetachedThread) {
  start_capture(app.handle);
  start_capture(app.handle);
  EXPECT_EQ(app.handle.app.capture_generation->load(), 2u);
  ASSERT_EQ(app.spawned.size(), 2u);
  EXPECT_TRUE(screen.levels().empty());  // nothing ran yet: start_capture never waits

  // The first thread is already stale when it starts: it ends at its entry check.
  app.spawned[0]();
  EXPECT_TRUE(screen.levels().empty());

  // The second one runs until its generation goes stale.
  screen.fallback = grey;
  screen.on_grab = [&](int) { make_stale(); };
  app.spawned[1]();
  // Level 1 is "mid", the quality test_settings gives.
  EXPECT_EQ(screen.levels(), std::vector<int>{1});
}

// Quality "low" has a 100 ms period; the grab advances the clock 30 ms, so the single pause is 100
// − 30 = 70 ms and the push is stamped at start + 30 ms.
TEST_F(CaptureLoopTest, AThreadMadeStaleMidFramePushesThatFrameAndPausesOnce) {
  app.inner()->settings.quality = "low";
  screen.fallback = grey;
  screen.on_grab = [&](int) {
    app.clock.advance(30ms);
    make_stale();
  };
  const Clock::time_point start = app.clock.now();
  run_loop();

  EXPECT_EQ(screen.levels(), std::vector<int>{0});
  ASSERT_EQ(screen.recycled().size(), 1u);  // handed back once encoded
  EXPECT_EQ(screen.recycled()[0].pixels, grey.pixels);
  EXPECT_EQ(pushed(), std::vector<std::string>{script_for(grey, 0)});
  EXPECT_EQ(app.clock.sleeps(), std::vector<Clock::duration>{70ms});
  auto inner = app.inner();
  ASSERT_TRUE(inner->last_frame);
  // last_frame holds only the base64 payload, without the H.frame wrapper.
  EXPECT_EQ("H.frame('" + *inner->last_frame + "')", script_for(grey, 0));
  EXPECT_EQ(inner->last_frame_hash, frame_hash(grey.pixels));
  EXPECT_EQ(inner->last_push_at, start + 30ms);
}

TEST_F(CaptureLoopTest, PushesOnlyChangedFramesOrWhenTheHashWasReset) {
  // Frames: grey, grey (unchanged), grey after a reset of the hash, blue; the
  // same whether the rows are encoded while grabbed or after.
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "rows streamed" : "rows not streamed");
    TestApp fresh;
    FakeScreen frames;
    fresh.handle.screen = &frames;
    fresh.shell.windows.insert("host");
    fresh.inner()->host_ready = true;
    fresh.inner()->clients = 1;
    frames.stream_rows = streamed;
    frames.fallback = grey;
    frames.results = {grey, grey, grey, blue};
    // on_sleep gets the 1-based sleep count: the reset after sleep 2 makes the third grey count as
    // new, and zero clients after sleep 4 stops the loop after four grabs, each paced at 66 ms.
    fresh.clock.on_sleep = [&](std::size_t n) {
      if (n == 2) fresh.inner()->last_frame_hash = 0;
      if (n == 4) fresh.inner()->clients = 0;  // ends the thread at the next top
    };
    fresh.handle.app.capture_generation->store(1);
    capture_loop(fresh.handle, 1);

    EXPECT_EQ(frames.levels().size(), 4u);
    EXPECT_EQ(
        fresh.shell.scripts_of("host"),
        (std::vector<std::string>{script_for(grey, 1), script_for(grey, 1), script_for(blue, 1)}));
    EXPECT_EQ(fresh.clock.sleeps(), std::vector<Clock::duration>(4, 66ms));
    EXPECT_EQ(fresh.inner()->last_frame_hash, frame_hash(blue.pixels));
  }
}

TEST_F(CaptureLoopTest, TakesTheHashThatTheScreenSampledWhileWritingTheRows) {
  Frame hashed = grey;
  hashed.hash = 42;  // not grey's own: shows that it is taken, not worked out again
  screen.fallback = hashed;
  screen.on_grab = [&](int) { make_stale(); };
  run_loop();

  EXPECT_EQ(app.inner()->last_frame_hash, 42u);
  EXPECT_EQ(pushed(), std::vector<std::string>{script_for(grey, 1)});
}

// Seeding the hash with grey's makes the first grab look unchanged, so nothing is pushed or
// stored, yet the loop still waits a full 66 ms period.
TEST_F(CaptureLoopTest, AnUnchangedFrameLeavesTheStoredFrameAndPushTimeAlone) {
  const Clock::time_point before = app.inner()->last_push_at;
  app.inner()->last_frame_hash = frame_hash(grey.pixels);
  screen.fallback = grey;
  screen.on_grab = [&](int) { make_stale(); };
  run_loop();

  EXPECT_TRUE(pushed().empty());
  auto inner = app.inner();
  EXPECT_FALSE(inner->last_frame);
  EXPECT_EQ(inner->last_push_at, before);
  EXPECT_EQ(app.clock.sleeps(), std::vector<Clock::duration>{66ms});
}

TEST_F(CaptureLoopTest, StoresFramesWhileTheHostPageIsNotReady) {
  app.inner()->host_ready = false;
  screen.fallback = grey;
  screen.on_grab = [&](int n) {
    if (n == 2) make_stale();
  };
  const Clock::time_point start = app.clock.now();
  run_loop();

  // Dropped by the bridge, but kept for a phone that joins later; the same
  // picture is not tried again.
  EXPECT_EQ(screen.levels().size(), 2u);
  EXPECT_TRUE(pushed().empty());
  auto inner = app.inner();
  ASSERT_TRUE(inner->last_frame);
  EXPECT_EQ("H.frame('" + *inner->last_frame + "')", script_for(grey, 1));
  EXPECT_EQ(inner->last_push_at, start);  // the first frame's; the second was unchanged
}

// An empty error is replaced by kCaptureErrorText; an error already shown is kept as it was.
TEST_F(CaptureLoopTest, AFailedFrameSetsTheErrorOnlyWhenNoneIsShown) {
  // An unchanged hash does not spare the encoder: a frame it rejects fails
  // even though its hash matches the stored one.
  Frame unencodable = grey;
  unencodable.w = 0;
  struct Case {
    const char* name;
    std::optional<Frame> frame;
    std::string error_before, error_after;
  };
  const Case cases[] = {
      {"unreadable screen", std::nullopt, "", std::string(kCaptureErrorText)},
      {"unencodable frame", unencodable, "", std::string(kCaptureErrorText)},
      {"another error shown", std::nullopt, "Keine Verbindung", "Keine Verbindung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp fresh;
    FakeScreen failing;
    fresh.handle.screen = &failing;
    fresh.shell.windows.insert("host");
    {
      auto inner = fresh.inner();
      inner->clients = 1;
      inner->host_ready = true;
      inner->error = c.error_before;
      inner->last_frame_hash = frame_hash(grey.pixels);
    }
    // The failure, then a good frame, which does not clear the error.
    failing.results = {c.frame, blue};
    fresh.clock.on_sleep = [&](std::size_t n) {
      if (n == 2) fresh.handle.app.capture_generation->fetch_add(1);
    };
    fresh.handle.app.capture_generation->store(1);
    capture_loop(fresh.handle, 1);

    EXPECT_EQ(fresh.clock.sleeps(), (std::vector<Clock::duration>{66ms, 66ms}));
    EXPECT_EQ(fresh.shell.scripts_of("host"), std::vector<std::string>{script_for(blue, 1)});
    EXPECT_EQ(fresh.inner()->error, c.error_after);
  }
}

// Each pause is the period minus the frame's time, and none at all once the frame took the whole
// period or more: low gives 100 ms − 99 999 µs = 1 µs, high 50 − 20 = 30 ms, and a 2 s frame is
// followed by no pause and no shortened later ones.
TEST_F(CaptureLoopTest, PacesToThePeriodWithoutCatchingUp) {
  struct Case {
    const char* quality;
    Clock::duration frame_time;
    std::vector<Clock::duration> sleeps;
  };
  const Case cases[] = {
      {"mid", 0ms, {66ms}}, {"mid", 10ms, {56ms}},   {"mid", 66ms, {}},
      {"mid", 2s, {}},      {"low", 99999us, {1us}}, {"high", 20ms, {30ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quality) + " " +
                 std::to_string(std::chrono::duration<double, std::milli>(c.frame_time).count()));
    TestApp fresh;
    FakeScreen timed;
    // No host window or ready page here: only the sleeps are checked.
    fresh.handle.screen = &timed;
    {
      auto inner = fresh.inner();
      inner->clients = 1;
      inner->settings.quality = c.quality;
    }
    timed.fallback = grey;
    timed.on_grab = [&](int) {
      fresh.clock.advance(c.frame_time);
      fresh.handle.app.capture_generation->fetch_add(1);
    };
    fresh.handle.app.capture_generation->store(1);
    capture_loop(fresh.handle, 1);
    EXPECT_EQ(fresh.clock.sleeps(), c.sleeps);
  }
}

TEST_F(CaptureLoopTest, EndsWithoutCapturingWhenStaleAtEntryOrWithoutPhones) {
  screen.fallback = grey;
  app.handle.app.capture_generation->store(2);
  capture_loop(app.handle, 1);
  EXPECT_TRUE(screen.levels().empty());
  EXPECT_EQ(screen.releases(), 0);  // a newer thread may be using the screen

  app.inner()->clients = 0;
  capture_loop(app.handle, 2);
  EXPECT_TRUE(screen.levels().empty());
  EXPECT_TRUE(app.clock.sleeps().empty());
  EXPECT_EQ(screen.releases(), 1);  // nobody watches: the screen lets its buffers go
}

// The first grab runs at level 1 and switches the setting to "high" while in hand, so the second
// grab runs at level 2 and paces at 50 ms instead of 66 ms.
TEST_F(CaptureLoopTest, ReadsTheQualityAfreshForEveryFrame) {
  screen.fallback = grey;
  screen.on_grab = [&](int n) {
    if (n == 1) app.inner()->settings.quality = "high";
    if (n == 2) make_stale();
  };
  run_loop();
  EXPECT_EQ(screen.levels(), (std::vector<int>{1, 2}));
  EXPECT_EQ(app.clock.sleeps(), (std::vector<Clock::duration>{66ms, 50ms}));
}

// ---- The frame keep-alive ----

TEST(ResendPass, RepushesTheNewestFrameOnlyAfterMoreThanOneSecond) {
  // A re-push needs strictly more than one second since the last push; with no frame stored the
  // push time is still stamped, and with no phones nothing happens. The hash is checked untouched
  // in every case.
  struct Case {
    const char* name;
    std::uint64_t clients;
    Clock::duration since_push;
    bool has_frame;
    bool pushes, stamps;
  };
  const Case cases[] = {
      {"exactly one second", 1, 1s, true, false, false},
      {"just over a second", 1, 1s + 1ns, true, true, true},
      {"no frame yet", 2, 3s, false, false, true},
      {"no phones", 0, 5s, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    app.shell.windows.insert("host");
    const Clock::time_point pushed_at = app.clock.now();
    {
      auto inner = app.inner();
      inner->host_ready = true;
      inner->clients = c.clients;
      inner->last_push_at = pushed_at;
      inner->last_frame_hash = 42;
      // The stored payload is pushed as it stands inside H.frame('…'), without encoding again.
      if (c.has_frame) inner->last_frame = std::make_shared<const std::string>("QUJD");
    }
    app.clock.advance(c.since_push);
    resend_pass(app.handle);

    EXPECT_EQ(app.shell.scripts_of("host"),
              c.pushes ? std::vector<std::string>{"H.frame('QUJD')"} : std::vector<std::string>{});
    auto inner = app.inner();
    EXPECT_EQ(inner->last_push_at, c.stamps ? pushed_at + c.since_push : pushed_at);
    EXPECT_EQ(inner->last_frame_hash, 42u);
  }
}

TEST(ResendLoop, SleepsOneSecondBeforeEveryPass) {
  TestApp app;
  app.shell.windows.insert("host");
  {
    auto inner = app.inner();
    inner->host_ready = true;
    inner->clients = 1;
    inner->last_push_at = app.clock.now();
    inner->last_frame = std::make_shared<const std::string>("QUJD");
  }
  // Passes after 1 s (not more than one: nothing), 2 s (re-push), 3 s (1 s
  // since the re-push: nothing); the fourth sleep ends the loop.
  app.clock.stop_after_sleeps = 4;
  // The fake clock throws StopLoop at the fourth sleep, which is the only way the endless loop
  // returns here.
  EXPECT_THROW(resend_loop(app.handle), StopLoop);
  EXPECT_EQ(app.clock.sleeps(), std::vector<Clock::duration>(4, 1s));
  EXPECT_EQ(app.shell.scripts_of("host"), std::vector<std::string>{"H.frame('QUJD')"});
}

}  // namespace
}  // namespace vorlix
