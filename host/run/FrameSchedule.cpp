/*
 * Turns frame numbers into mode times and whole-centisecond delays.
 */
#include "host/run/FrameSchedule.h"

namespace host {
namespace {

uint64_t Centiseconds(uint64_t ms) { return (ms + 5) / 10; }

}  // namespace

FrameSchedule::FrameSchedule(unsigned fps, uint32_t startMs) : fps_(CheckedFps(fps)), startMs_(startMs) {}

uint32_t FrameSchedule::TimeOf(uint64_t k) const {
  return static_cast<uint32_t>(startMs_ + OffsetOf(k));  // wraps modulo 2^32
}

uint32_t FrameSchedule::DelayCentiseconds(uint64_t k) const {
  // Subtracting rounded offsets, not rounding each interval, keeps errors from adding up: offsets
  // of 0, 25 and 50 ms give delays of 3 and 2.
  return static_cast<uint32_t>(Centiseconds(OffsetOf(k + 1)) - Centiseconds(OffsetOf(k)));
}

}  // namespace host
