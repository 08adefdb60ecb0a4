/*
 * Turns a frame rate into times, for computed runs and for live ones. FrameSchedule works from the
 * frame number alone, while FramePacer is handed the current time at each call and remembers which
 * frame comes next. Both derive a time from the frame number instead of adding up a rounded frame
 * length, so rounding errors never build up.
 */
#include "host/FrameClock.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace host {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;

unsigned CheckedFps(unsigned fps) {
  if (fps == 0 || fps > kMaxFps) {
    throw std::invalid_argument("the frame rate must be from 1 to " + std::to_string(kMaxFps) + " frames per second");
  }
  return fps;
}

uint64_t Centiseconds(uint64_t ms) { return (ms + 5) / 10; }

class SteadyLiveClock final : public LiveClock {
 public:
  SteadyClock::time_point Now() override { return SteadyClock::now(); }
  void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>& stop) override {
    SteadyClock::time_point now;
    while (!stop.load() && (now = SteadyClock::now()) < deadline) {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(20)));
    }
  }
};

}  // namespace

FrameSchedule::FrameSchedule(unsigned fps, uint32_t startMs) : fps_(CheckedFps(fps)), startMs_(startMs) {}

uint32_t FrameSchedule::TimeOf(uint64_t k) const {
  return static_cast<uint32_t>(startMs_ + OffsetOf(k));  // wraps modulo 2^32
}

uint32_t FrameSchedule::DelayCentiseconds(uint64_t k) const {
  // Rounding the running offsets, not the single delay, keeps the sum right: at 30 fps the offsets
  // 0, 33, 66 and 100 ms round to 0, 3, 7 and 10, giving delays of 3, 4 and 3.
  return static_cast<uint32_t>(Centiseconds(OffsetOf(k + 1)) - Centiseconds(OffsetOf(k)));
}

uint32_t FrameTimeMs(SteadyClock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps modulo 2^32
}

LiveClock& RealClock() {
  static SteadyLiveClock clock;
  return clock;
}

FramePacer::FramePacer(unsigned fps, SteadyClock::time_point origin) : fps_(CheckedFps(fps)), origin_(origin) {}

SteadyClock::time_point FramePacer::DueOf(uint64_t k) const {
  // Whole seconds and the rest apart, so no product overflows however long
  // the run.
  const uint64_t ns = (k / fps_) * kNsPerSecond + (k % fps_) * kNsPerSecond / fps_;
  return origin_ + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

SteadyClock::time_point FramePacer::Next(SteadyClock::time_point now) {
  uint64_t k = next_;
  if (now >= DueOf(k + 1)) {
    // The frame whose interval holds `now`, estimated then settled exactly
    // against DueOf so both agree on every boundary.
    const uint64_t elapsed = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin_).count());
    // The estimate can fall one short because DueOf rounds down: at 30 fps frame 1 is due at
    // 33333333 ns, which times 30 is 999999990 and divides to 0, so the second loop below moves it
    // to 1.
    uint64_t late = (elapsed / kNsPerSecond) * fps_ + (elapsed % kNsPerSecond) * fps_ / kNsPerSecond;
    if (late < k) late = k;
    while (late > k && DueOf(late) > now) --late;
    while (DueOf(late + 1) <= now) ++late;
    // If frame 5 was next and `now` lies in frame 8, frames 5, 6 and 7 count as dropped.
    dropped_ += late - k;
    k = late;
  }
  next_ = k + 1;
  return DueOf(k);
}

}  // namespace host
