#include "host/run/FramePacer.h"

namespace host {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;

}  // namespace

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
    uint64_t late = (elapsed / kNsPerSecond) * fps_ + (elapsed % kNsPerSecond) * fps_ / kNsPerSecond;
    if (late < k) late = k;
    while (late > k && DueOf(late) > now) --late;
    while (DueOf(late + 1) <= now) ++late;
    dropped_ += late - k;
    k = late;
  }
  next_ = k + 1;
  return DueOf(k);
}

}  // namespace host
