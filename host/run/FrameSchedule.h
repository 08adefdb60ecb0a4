// Frame times of a host running at a steady rate, for rendering files and
// measuring: frame k is k / fps seconds after the first, on a 32-bit
// millisecond counter as a host hands it to a mode.
//
// Threads: [thread-safe] (a value).
// Errors: the constructor throws std::invalid_argument for a rate outside
// 1..kMaxFps. Nothing else throws.
#pragma once

#include <cstdint>

#include "host/run/FrameRate.h"

namespace host {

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

}  // namespace host
