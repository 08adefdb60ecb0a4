// The clock a live run reads and sleeps on: the steady clock, or one a test
// steps by hand so a live run becomes repeatable.
//
// Threads: [thread-safe] RealClock() and FrameTimeMs; a LiveClock is used
// from the [main-thread] that runs the frame loop.
// Errors: nothing throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace host {

using SteadyClock = std::chrono::steady_clock;

// The steady clock's milliseconds modulo 2^32: the frame time of a live run,
// the same clock every process on the machine reads, so a mode sees a
// counter that wraps about every 49.7 days.
uint32_t FrameTimeMs(SteadyClock::time_point t);

class LiveClock {
 public:
  virtual ~LiveClock() = default;
  virtual SteadyClock::time_point Now() = 0;
  // Returns at `deadline` or soon after `stop` is set, whichever is first.
  virtual void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>& stop) = 0;
};

// The steady clock; its sleeps are short steps, so a stop request is seen
// within a few milliseconds.
LiveClock& RealClock();

}  // namespace host
