// The show clock: every host of a show reads the same instant from its own
// real-time clock (kept in step by NTP or PTP), and frame k of the show is
// due at epoch + k / fps seconds whenever the host started. A frame's show
// time, the milliseconds since the epoch at that frame, is what the modes
// are given (modulo 2^32), so the frame due at show time T is the same
// frame on every host.
//
// Pacing sleeps on the steady clock towards the next frame's instant as the
// real-time clock tells it now, so a clock that steps (NTP correcting) moves
// the show time and never stalls the loop or makes it burst.
//
// Ownership: FrameGrid is a value; RealShowClock() is a process-wide object.
// Threads: [thread-safe] FrameGrid and RealShowClock(); a ShowClock is used
// from the [main-thread] that runs the show.
// Errors: FrameGrid's constructor throws std::invalid_argument for a rate
// outside 1..kMaxFps. Nothing else throws.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/run/LiveClock.h"

namespace host::show {

class ShowClock {
 public:
  virtual ~ShowClock() = default;
  // The real-time clock: nanoseconds since 1970-01-01T00:00:00Z.
  virtual int64_t WallNs() = 0;
  virtual SteadyClock::time_point SteadyNow() = 0;
  // Returns at `deadline` or soon after `stop` is set, whichever is first.
  virtual void SleepUntil(SteadyClock::time_point deadline, const std::atomic<bool>& stop) = 0;
};

// The system's clocks; sleeps are short steps, so a stop is seen at once.
ShowClock& RealShowClock();

inline constexpr int64_t kNsPerMs = 1000000;

// Floor division and its remainder, for instants before the epoch.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

class FrameGrid {
 public:
  FrameGrid(unsigned fps, int64_t epochMs);

  // The latest frame due at or before `wallNs`.
  int64_t FrameAt(int64_t wallNs) const;
  // When frame k is due, in real-time nanoseconds.
  int64_t DueNs(int64_t k) const;
  // Frame k's show time: whole milliseconds since the epoch, rounded down.
  int64_t ShowMs(int64_t k) const;
  // What a mode is given for a show time.
  static uint32_t ModeTime(int64_t showMs) { return static_cast<uint32_t>(static_cast<uint64_t>(showMs)); }

  unsigned fps() const { return fps_; }
  int64_t epochMs() const { return epochMs_; }

 private:
  unsigned fps_;
  int64_t epochMs_;
};

}  // namespace host::show
