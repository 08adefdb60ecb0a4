/*
 * Checks frame timing arithmetic on fixed numbers, without sleeping or reading a clock. A schedule
 * is built from a rate and a start time and can be asked for any frame directly. The summary takes
 * a whole list at once, in any order. The rate is fed time points one after another, oldest first,
 * and is asked in between.
 */
#include "host/run/FramePacer.h"
#include "host/run/FrameSchedule.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/run/FrameStats.h"

namespace {

using host::FrameSchedule;

TEST(FrameScheduleTest, GivesTheMillisecondsAHostClockShows) {
  const FrameSchedule at30(30, 1000);
  EXPECT_EQ(at30.TimeOf(0), 1000u);
  EXPECT_EQ(at30.TimeOf(1), 1033u);
  EXPECT_EQ(at30.TimeOf(2), 1066u);
  EXPECT_EQ(at30.TimeOf(3), 1100u);
  EXPECT_EQ(at30.TimeOf(30), 2000u);
  // The counter wraps modulo 2^32.
  const FrameSchedule wrapping(25, 4294967290u);
  // At 25 fps frame 1 comes 40 ms after the start: 4294967290 + 40 - 4294967296 = 34.
  EXPECT_EQ(wrapping.TimeOf(1), 34u);
  EXPECT_THROW(FrameSchedule(0, 0), std::invalid_argument);
  EXPECT_THROW(FrameSchedule(1001, 0), std::invalid_argument);
}

TEST(FrameScheduleTest, DelaysAddUpToTheRunWithoutDrift) {
  const unsigned rates[] = {1, 24, 25, 30, 60, 1000};
  for (unsigned fps : rates) {
    const FrameSchedule s(fps, 0);
    uint64_t total = 0;
    for (uint64_t k = 0; k < 10 * fps; ++k) total += s.DelayCentiseconds(k);
    EXPECT_EQ(total, 1000u) << fps;
  }
  const FrameSchedule at30(30, 0);
  // At 30 fps the frames end at 3.33, 6.67 and 10 cs, which round to 3, 7 and 10, so the delays
  // are 3, 4 and 3.
  EXPECT_EQ(at30.DelayCentiseconds(0), 3u);
  EXPECT_EQ(at30.DelayCentiseconds(1), 4u);
  EXPECT_EQ(at30.DelayCentiseconds(2), 3u);
  EXPECT_EQ(FrameSchedule(25, 0).DelayCentiseconds(7), 4u);
}

TEST(FrameStatsTest, MedianNearestRankP90AndMax) {
  const host::FrameStats odd = host::Summarise({5, 1, 3, 2, 4, 10, 9, 8, 7, 6, 11});
  EXPECT_EQ(odd.medianNs, 6);
  EXPECT_EQ(odd.p90Ns, 10);  // rank ceil(9.9) = 10
  EXPECT_EQ(odd.maxNs, 11);
  EXPECT_EQ(odd.frames, 11u);
  const host::FrameStats even = host::Summarise({4, 1, 3, 2});
  EXPECT_EQ(even.medianNs, 2.5);
  EXPECT_EQ(even.p90Ns, 4);
  EXPECT_EQ(host::Summarise({}).frames, 0u);
}

TEST(FrameRateTest, CountsTheFramesShownOverTheLastWindow) {
  using std::chrono::milliseconds;
  const host::SteadyClock::time_point t0{};
  host::FrameRate rate(std::chrono::seconds(1));
  EXPECT_EQ(rate.PerSecond(), 0);
  rate.Add(t0);
  EXPECT_EQ(rate.PerSecond(), 0);
  // With t0 that is 51 time points but 50 gaps of 20 ms.
  for (int k = 1; k <= 50; ++k) rate.Add(t0 + milliseconds(20 * k));  // 50 fps for a second
  EXPECT_DOUBLE_EQ(rate.PerSecond(), 50.0);
  // Then every other frame dropped: the rate halves once the window holds only them.
  for (int k = 1; k <= 25; ++k) rate.Add(t0 + milliseconds(1000 + 40 * k));
  EXPECT_DOUBLE_EQ(rate.PerSecond(), 25.0);
}

}  // namespace
