#include "host/send/SendPacer.h"

#include <string>

#include "host/FrameClock.h"
#include "host/send/SendError.h"

namespace host::send {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000u;

}  // namespace

uint32_t FrameTimeMs(SteadyClock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps modulo 2^32
}

SendPacer::SendPacer(unsigned fps, SteadyClock::time_point origin) : fps_(fps), origin_(origin) {
  if (fps == 0 || fps > kMaxFps) {
    throw SendError("the frame rate must be from 1 to " + std::to_string(kMaxFps) + " frames per second");
  }
}

SteadyClock::time_point SendPacer::DueOf(uint64_t k) const {
  // Whole seconds and the rest apart, so no product overflows however long
  // the run.
  const uint64_t ns = (k / fps_) * kNsPerSecond + (k % fps_) * kNsPerSecond / fps_;
  return origin_ + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

SteadyClock::time_point SendPacer::Next(SteadyClock::time_point now) {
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

}  // namespace host::send
