// Real-time pacing of a live run. Frame k is due k / fps seconds after the
// run began and owns the interval up to frame k+1's deadline. A frame that
// starts late but inside its interval runs at once; one whose whole
// interval has passed is dropped, never made up, so a stall never turns
// into a burst of frames, and the drops are counted for the user.
//
// Threads: [main-thread] (the thread that runs the frame loop).
// Errors: the constructor throws std::invalid_argument for a rate outside
// 1..kMaxFps. Nothing else throws.
#pragma once

#include <cstdint>

#include "host/run/FrameRate.h"
#include "host/run/LiveClock.h"

namespace host {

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
