// Frame times as a host gives them: a 32-bit millisecond counter read once
// per frame. FrameSchedule gives the times of a host running at a steady
// rate (for rendering files and measuring); FramePacer gives the deadlines
// of a live run against a clock; LiveClock is that clock, real or stepped by
// a test.
//
// Threads: [thread-safe] FrameSchedule (a value) and RealClock();
// [main-thread] FramePacer.
// Errors: FrameSchedule's and FramePacer's constructors throw
// std::invalid_argument for a rate outside 1..kMaxFps. Nothing else throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace host {

inline constexpr unsigned kMaxFps = 1000;

using SteadyClock = std::chrono::steady_clock;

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

// The steady clock's milliseconds modulo 2^32: the frame time of a live run,
// the same clock every process on the machine reads, so a mode sees a
// counter that wraps about every 49.7 days.
uint32_t FrameTimeMs(SteadyClock::time_point t);

// The clock a live loop reads and sleeps on. Tests substitute one they step
// by hand, so a live run becomes repeatable.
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

// Real-time pacing of a live run. Frame k is due k / fps seconds after the
// run began and owns the interval up to frame k+1's deadline. A frame that
// starts late but inside its interval runs at once; one whose whole
// interval has passed is dropped, never made up, so a stall never turns
// into a burst of frames, and the drops are counted for the user.
class FramePacer {
 public:
  FramePacer(unsigned fps, SteadyClock::time_point origin);

  // The deadline of the next frame to run, given the time now. Frames whose
  // interval ended before `now` are skipped and counted as dropped. The
  // caller waits until the deadline (if it is still ahead) and runs the
  // frame.
  SteadyClock::time_point Next(SteadyClock::time_point now);
  // The deadline of frame k.
  SteadyClock::time_point DueOf(uint64_t k) const;

  SteadyClock::time_point origin() const { return origin_; }
  uint64_t started() const { return next_; }  // frames handed out by Next
  uint64_t dropped() const { return dropped_; }
  uint64_t run() const { return next_ - dropped_; }

 private:
  unsigned fps_;
  SteadyClock::time_point origin_;
  uint64_t next_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace host
