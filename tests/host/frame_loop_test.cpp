// The one frame loop of the host's commands: the pacer's deadlines and
// drops, the timed frame's error text, and a live run on a stepped clock.
#include "host/run/FrameLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/layout/Layout.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/ModeLog.h"

namespace {

using host::FramePacer;
using host::FrameTimeMs;
using host::SteadyClock;
using test_support::Log;
using namespace std::chrono_literals;

TEST(FramePacer, LateFramesAreDroppedNotMadeUp) {
  const SteadyClock::time_point t0 = SteadyClock::time_point(1000s);
  FramePacer pacer(10, t0);
  struct Step {
    int nowMs, dueMs;
    uint64_t dropped;
  };
  const Step steps[] = {
      {0, 0, 0},        // first frame at once
      {5, 100, 0},      // early: wait for the next deadline
      {150, 200, 0},    // frame 1 ran late but inside its slot: nothing lost
      {470, 400, 1},    // frame 3's slot passed: dropped, frame 4 runs at once
      {1000, 1000, 6},  // a stall: frames 5 to 9 dropped, no burst to catch up
      {1000, 1100, 6},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(pacer.Next(t0 + std::chrono::milliseconds(s.nowMs)), t0 + std::chrono::milliseconds(s.dueMs))
        << "at " << s.nowMs << " ms";
    EXPECT_EQ(pacer.dropped(), s.dropped) << "at " << s.nowMs << " ms";
  }
  EXPECT_EQ(pacer.run(), 6u);
}

TEST(FramePacer, DeadlinesAgreeWithDropCountingAtEveryRate) {
  for (unsigned fps : {1u, 3u, 7u, 40u, 999u, 1000u}) {
    const SteadyClock::time_point t0 = SteadyClock::time_point(5s);
    FramePacer onTime(fps, t0);
    for (uint64_t k = 0; k < 2000; ++k) ASSERT_EQ(onTime.Next(onTime.DueOf(k)), onTime.DueOf(k)) << fps;
    EXPECT_EQ(onTime.dropped(), 0u) << fps;

    // Waking just before a deadline after a long stall.
    FramePacer stalled(fps, t0);
    stalled.Next(t0);
    const uint64_t target = 1000003;
    const SteadyClock::time_point now = stalled.DueOf(target) - 1ns;
    EXPECT_EQ(stalled.Next(now), stalled.DueOf(target - 1)) << fps;
    EXPECT_EQ(stalled.dropped(), target - 2) << fps;
  }
  // A run of years has no overflow in its deadlines.
  FramePacer pacer(1000, SteadyClock::time_point(0s));
  EXPECT_EQ(pacer.DueOf(uint64_t{1000} * 86400 * 365 * 200), SteadyClock::time_point(86400s * 365 * 200));
  EXPECT_THROW_MSG(FramePacer(0, SteadyClock::time_point()), std::invalid_argument,
                   "the frame rate must be from 1 to 1000 frames per second");
}

TEST(FramePacer, FrameTimeIsTheSteadyClockInMillisecondsModulo2To32) {
  const auto at = [](uint64_t ms) { return SteadyClock::time_point(std::chrono::milliseconds(ms)); };
  EXPECT_EQ(FrameTimeMs(at(0)), 0u);
  EXPECT_EQ(FrameTimeMs(at(4294967295u)), 4294967295u);
  EXPECT_EQ(FrameTimeMs(at(4294967296u + 5)), 5u);
  EXPECT_EQ(FrameTimeMs(at(1234) + 999us), 1234u);
}

// A clock that moves only when the loop sleeps (to the deadline asked for)
// or when a frame "takes" time, so a live run is repeatable.
class SteppedClock final : public host::LiveClock {
 public:
  SteadyClock::time_point now = SteadyClock::time_point(10s);
  std::vector<SteadyClock::duration> sleeps;
  SteadyClock::time_point Now() override { return now; }
  void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>&) override {
    sleeps.push_back(deadline - now);
    now = deadline;
  }
};

TEST(RunLive, PacesFramesOnItsClockAndWorksBetweenThem) {
  Log() = {};
  const host::ModeFactory factory = test_support::TestModeFactory();
  host::ModeSession session(factory, host::ParseLayout("strip:2"));
  session.Enter();
  SteppedClock clock;
  host::LiveOptions options;
  options.fps = 10;
  options.seconds = 0.5;
  options.clock = &clock;
  std::atomic<bool> stop{false};
  std::vector<std::string> order;
  std::vector<uint32_t> times;
  const auto shown = [&](const host::LiveFrame& frame) {
    order.push_back("shown " + std::to_string(frame.number));
    times.push_back(frame.timeMs);
    if (frame.number == 1) clock.now += 250ms;  // a stall: frame 2 misses its whole slot
    return true;
  };
  const host::LiveReport report = host::RunLive(session, options, stop, shown, [&] { order.push_back("between"); });
  // Frame 3 runs late inside its slot, at once; frame 5 would be due at the end.
  EXPECT_EQ(report.frames, 4u);
  EXPECT_EQ(report.dropped, 1u);
  EXPECT_EQ(times, (std::vector<uint32_t>{10000, 10100, 10350, 10400}));
  EXPECT_EQ(order, (std::vector<std::string>{"between", "shown 0", "between", "shown 1", "between", "shown 2",
                                             "between", "shown 3"}));
  EXPECT_EQ(clock.sleeps, (std::vector<SteadyClock::duration>{100ms, 50ms}));
  session.Exit();
}

TEST(RunLive, EndsWhenAFrameCannotBeShownOrTheStopIsSet) {
  Log() = {};
  const host::ModeFactory factory = test_support::TestModeFactory();
  host::ModeSession session(factory, host::ParseLayout("strip:1"));
  session.Enter();
  SteppedClock clock;
  host::LiveOptions options;
  options.clock = &clock;
  options.frameTime = [](SteadyClock::time_point now, SteadyClock::time_point origin) {
    return static_cast<uint32_t>(4294967290u + std::chrono::duration_cast<std::chrono::milliseconds>(now - origin).count());
  };
  std::atomic<bool> stop{false};
  std::vector<uint32_t> times;
  host::LiveReport report = host::RunLive(session, options, stop, [&](const host::LiveFrame& frame) {
    times.push_back(frame.timeMs);
    return frame.number < 2;
  });
  EXPECT_EQ(report.frames, 3u);
  EXPECT_EQ(times, (std::vector<uint32_t>{4294967290u, 19u, 44u}));  // 40 fps, across the 2^32 wrap
  stop = true;
  report = host::RunLive(session, options, stop, [](const host::LiveFrame&) { return true; });
  EXPECT_EQ(report.frames, 0u);
  session.Exit();
}

TEST(TimedFrame, NamesTheModeAndTheTimeWhenTheFrameFails) {
  Log() = {};
  const host::ModeFactory factory = test_support::TestModeFactory();
  host::ModeSession session(factory, host::ParseLayout("strip:1"));
  session.Enter();
  EXPECT_GE(host::TimedFrame(session, 5).count(), 0);
  Log().failAt = "frame";
  EXPECT_THROW_MSG(host::TimedFrame(session, 42), host::FrameError,
                   "mode \"TestMode\": onFrame failed at 42 ms: frame failed on purpose");
  Log().failAt.clear();
  session.Exit();
}

}  // namespace
