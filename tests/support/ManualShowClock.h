// A show clock a test steps by hand: sleeping moves both the real-time and
// the steady clock to the deadline at once, so a show runs frame by frame
// without waiting, and a test can make the real-time clock jump on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "host/show/ShowClock.h"

namespace test_support {

class ManualShowClock final : public host::show::ShowClock {
 public:
  explicit ManualShowClock(int64_t wallNs) : wall_(wallNs) {}

  int64_t WallNs() override { return wall_; }
  host::SteadyClock::time_point SteadyNow() override { return steady_; }
  void SleepUntil(host::SteadyClock::time_point deadline, const std::atomic<bool>&) override {
    if (deadline > steady_) Advance(deadline - steady_);
    if (onSleep) onSleep();
  }

  void Advance(host::SteadyClock::duration d) {
    steady_ += d;
    wall_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  }
  // The real-time clock alone jumps, as NTP stepping it would.
  void StepWall(int64_t ns) { wall_ += ns; }

  // Called after every sleep: a test stops the run or changes things here.
  std::function<void()> onSleep;

 private:
  int64_t wall_;
  host::SteadyClock::time_point steady_ = host::SteadyClock::time_point(std::chrono::hours(1));
};

}  // namespace test_support
