// Frame times as a host gives them: a 32-bit millisecond counter read once
// per frame. FrameSchedule gives the times of a host running at a steady
// rate (for rendering files and measuring); FramePacer paces a live run
// against the real clock.
//
// Threads: [thread-safe] FrameSchedule (a value); [main-thread] FramePacer.
// Errors: the constructors throw std::invalid_argument for a rate outside
// 1..kMaxFps. Nothing else throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace host {

inline constexpr unsigned kMaxFps = 1000;

class FrameSchedule {
 public:
  FrameSchedule(unsigned fps, uint32_t startMs);

  // Time of frame `k`: the millisecond a clock started at startMs shows
  // k / fps seconds later (rounded down), modulo 2^32.
  uint32_t TimeOf(uint64_t k) const;
  // Milliseconds from the first frame to frame k, without wrapping.
  uint64_t OffsetOf(uint64_t k) const { return k * 1000 / fps_; }
  // Display time of frame k in hundredths of a second, as an animated image
  // stores it: the rounded offsets of consecutive frames differ by it, so
  // the delays add up to the run's length without drifting.
  uint32_t DelayCentiseconds(uint64_t k) const;
  unsigned fps() const { return fps_; }

 private:
  unsigned fps_;
  uint32_t startMs_;
};

// Waits for the real-time deadlines of a live run. Each call of Next sleeps
// until the next frame is due (skipping deadlines already missed, so a slow
// frame does not cause a burst) and gives that frame's millisecond time:
// startMs plus the real time elapsed since the pacer was made.
class FramePacer {
 public:
  FramePacer(unsigned fps, uint32_t startMs);

  // Sleeps in short steps, returning false early once `stop` is set.
  bool Next(const std::atomic<bool>& stop, uint32_t& timeMs);
  // Real time since construction.
  std::chrono::steady_clock::duration Elapsed() const;

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point origin_;
  Clock::duration period_;
  uint64_t frame_ = 0;
  uint32_t startMs_;
};

}  // namespace host
