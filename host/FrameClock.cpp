#include "host/FrameClock.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace host {
namespace {

unsigned CheckedFps(unsigned fps) {
  if (fps == 0 || fps > kMaxFps) {
    throw std::invalid_argument("the frame rate must be from 1 to " + std::to_string(kMaxFps) + " frames per second");
  }
  return fps;
}

uint64_t Centiseconds(uint64_t ms) { return (ms + 5) / 10; }

}  // namespace

FrameSchedule::FrameSchedule(unsigned fps, uint32_t startMs) : fps_(CheckedFps(fps)), startMs_(startMs) {}

uint32_t FrameSchedule::TimeOf(uint64_t k) const {
  return static_cast<uint32_t>(startMs_ + OffsetOf(k));  // wraps modulo 2^32
}

uint32_t FrameSchedule::DelayCentiseconds(uint64_t k) const {
  return static_cast<uint32_t>(Centiseconds(OffsetOf(k + 1)) - Centiseconds(OffsetOf(k)));
}

FramePacer::FramePacer(unsigned fps, uint32_t startMs)
    : origin_(Clock::now()),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1000000000LL / CheckedFps(fps)))),
      startMs_(startMs) {}

bool FramePacer::Next(const std::atomic<bool>& stop, uint32_t& timeMs) {
  const Clock::time_point now = Clock::now();
  if (frame_ > 0) {
    // The next deadline still ahead; missed ones are dropped.
    Clock::time_point due = origin_ + period_ * static_cast<Clock::rep>(frame_);
    if (due < now) {
      frame_ = static_cast<uint64_t>((now - origin_) / period_) + 1;
      due = origin_ + period_ * static_cast<Clock::rep>(frame_);
    }
    // Short sleeps, so a stop request is seen within a few milliseconds.
    while (!stop.load()) {
      const Clock::time_point t = Clock::now();
      if (t >= due) break;
      std::this_thread::sleep_for(std::min<Clock::duration>(due - t, std::chrono::milliseconds(20)));
    }
  }
  if (stop.load()) return false;
  ++frame_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin_).count();
  timeMs = static_cast<uint32_t>(startMs_ + static_cast<uint64_t>(ms));
  return true;
}

FramePacer::Clock::duration FramePacer::Elapsed() const { return Clock::now() - origin_; }

}  // namespace host
