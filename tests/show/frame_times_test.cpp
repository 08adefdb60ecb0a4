// The frame-time histogram's quantiles: the bucket's upper edge, the rank
// rounded towards the slow end, and frames past its range kept.
#include "host/show/FrameTimes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(FrameTimes, TheP99IsTheSlowestOfTheFastest99PercentToTheBucket) {
  host::show::FrameTimes none;
  EXPECT_EQ(none.QuantileMs(0.99), 0);

  host::show::FrameTimes one;
  for (int i = 0; i < 99; ++i) one.Add(1000us);
  one.Add(30ms);
  // 1 in 100 slow: the p99 is still a fast frame (1 ms, in 1.00-1.05 ms).
  EXPECT_DOUBLE_EQ(one.QuantileMs(0.99), 1.05);
  EXPECT_DOUBLE_EQ(one.QuantileMs(1), 30.05);
  // 2 in 101: the p99 is a slow one.
  one.Add(30ms);
  EXPECT_DOUBLE_EQ(one.QuantileMs(0.99), 30.05);

  // A frame past the last bucket counts as the longest the histogram holds.
  host::show::FrameTimes hung;
  hung.Add(5s);
  hung.Add(-1ms);  // a clock that went backwards: no time at all
  EXPECT_DOUBLE_EQ(hung.QuantileMs(1), 200);
  EXPECT_DOUBLE_EQ(hung.QuantileMs(0), 0.05);
}

}  // namespace
