// Summaries of measured frame times, and the rate a live run achieves.
//
// Threads: [thread-safe] Summarise (a pure function); [main-thread]
// FrameRate. Errors: none; an empty sample gives all zeros.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/run/LiveClock.h"

namespace host {

struct FrameStats {
  double medianNs = 0;
  double p90Ns = 0;  // nearest rank: 90 % of the frames took at most this
  double maxNs = 0;
  double totalNs = 0;
  std::size_t frames = 0;
};

FrameStats Summarise(std::vector<uint64_t> durationsNs);

// Frames per second over the last `window` of a live run, from the times
// the frames were shown: what a viewer sees, which falls below the rate
// asked for when frames are dropped.
class FrameRate {
 public:
  explicit FrameRate(std::chrono::nanoseconds window = std::chrono::seconds(1)) : window_(window) {}

  void Add(SteadyClock::time_point shown);
  // 0 until two frames have been shown.
  double PerSecond() const;

 private:
  std::chrono::nanoseconds window_;
  std::deque<SteadyClock::time_point> shown_;
};

}  // namespace host
