// Real-time pacing of a live run. Frame k is due k / fps seconds after the
// run began and owns the interval up to frame k+1's deadline. A frame that
// starts late but inside its interval runs at once; one whose whole
// interval has passed is dropped, never made up, so a stall never turns
// into a burst of frames, and the drops are counted for the user.
//
// The time a frame is given is the steady clock's milliseconds taken modulo
// 2^32, the same clock every process on the machine reads, so a mode sees
// a counter that wraps about every 49.7 days.
//
// Threads: [main-thread] (a plain value; the caller supplies the times).
// Errors: the constructor throws SendError for a rate outside 1..kMaxFps.
#pragma once

#include <chrono>
#include <cstdint>

namespace host::send {

using SteadyClock = std::chrono::steady_clock;

// The steady clock's milliseconds modulo 2^32.
uint32_t FrameTimeMs(SteadyClock::time_point t);

class SendPacer {
 public:
  SendPacer(unsigned fps, SteadyClock::time_point origin);

  // The deadline of the next frame to run, given the time now. Frames whose
  // interval ended before `now` are skipped and counted as dropped. The
  // caller waits until the deadline (if it is still ahead) and runs the
  // frame.
  SteadyClock::time_point Next(SteadyClock::time_point now);
  // The deadline of frame k.
  SteadyClock::time_point DueOf(uint64_t k) const;

  uint64_t started() const { return next_; }  // frames handed out by Next
  uint64_t dropped() const { return dropped_; }
  uint64_t run() const { return next_ - dropped_; }

 private:
  unsigned fps_;
  SteadyClock::time_point origin_;
  uint64_t next_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace host::send
