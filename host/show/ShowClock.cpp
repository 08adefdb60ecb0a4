/*
 * Frame numbers, due times and show times come from one rate and one epoch by integer arithmetic
 * alone, so hosts whose clocks agree also agree on the frame.
 */
#include "host/show/ShowClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/run/FrameRate.h"

namespace host::show {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;

class SystemShowClock final : public ShowClock {
 public:
  int64_t WallNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  SteadyClock::time_point SteadyNow() override { return SteadyClock::now(); }
  void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>& stop) override {
    RealClock().SleepUntil(deadline, stop);
  }
};

}  // namespace

ShowClock& RealShowClock() {
  static SystemShowClock clock;
  return clock;
}

FrameGrid::FrameGrid(unsigned fps, int64_t epochMs) : fps_(CheckedFps(fps)), epochMs_(epochMs) {}

// Seconds and the rest apart, so no product overflows for any instant a
// 64-bit nanosecond count holds.
int64_t FrameGrid::FrameAt(int64_t wallNs) const {
  const int64_t sinceEpoch = wallNs - epochMs_ * kNsPerMs;
  // Flooring keeps the rest at 0 or above before the epoch too: 1 ns before it at 40 fps gives -40
  // + 39, frame -1.
  const int64_t seconds = FloorDiv(sinceEpoch, kNsPerSecond);
  const int64_t rest = sinceEpoch - seconds * kNsPerSecond;
  return seconds * fps_ + rest * fps_ / kNsPerSecond;
}

// At 30 fps frame 1 is due 33333334 ns after the epoch; at 33333333 ns FrameAt would still answer
// 0.
int64_t FrameGrid::DueNs(int64_t k) const {
  const int64_t seconds = FloorDiv(k, fps_);
  const int64_t rest = k - seconds * fps_;
  // Rounded up, so that FrameAt(DueNs(k)) == k.
  return epochMs_ * kNsPerMs + seconds * kNsPerSecond + (rest * kNsPerSecond + fps_ - 1) / fps_;
}

int64_t FrameGrid::ShowMs(int64_t k) const {
  const int64_t seconds = FloorDiv(k, fps_);
  const int64_t rest = k - seconds * fps_;
  return seconds * 1000 + rest * 1000 / fps_;
}

}  // namespace host::show
