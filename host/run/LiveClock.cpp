/*
 * Runs a live run on std::chrono::steady_clock, sleeping in steps between looks at the stop flag,
 * and folds its time points into a 32-bit millisecond counter.
 */
#include "host/run/LiveClock.h"

#include <algorithm>
#include <thread>

namespace host {
namespace {

class SteadyLiveClock final : public LiveClock {
 public:
  SteadyClock::time_point Now() override { return SteadyClock::now(); }
  void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>& stop) override {
    SteadyClock::time_point now;
    while (!stop.load() && (now = SteadyClock::now()) < deadline) {
      // The cap of 20 ms bounds how long a stop set during the sleep goes unseen.
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
  }
};

}  // namespace

uint32_t FrameTimeMs(SteadyClock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps modulo 2^32
}

LiveClock& RealClock() {
  static SteadyLiveClock clock;
  return clock;
}

}  // namespace host
