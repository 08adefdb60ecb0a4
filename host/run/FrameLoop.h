// The one way the host's commands run frames: TimedFrame for a single frame
// (render and bench step through a FrameSchedule with it), RunLive for a
// paced real-time run (play, send, serve). Both name the mode and the frame
// time when onFrame fails, so every command reports a failed frame alike.
//
// A live run: frame k is due k / fps seconds after the start (FramePacer);
// the loop sleeps to each deadline on its LiveClock, calls `between` (the
// one place where queued work such as setting changes may touch the mode,
// never while a frame renders), renders the frame and hands it to `shown`.
// It ends when `stop` is set, after `seconds` of real time, or when `shown`
// returns false.
//
// Ownership: the caller owns the session, the clock and the callbacks; the
// session must have been entered and leaving it is the caller's (so it also
// happens when RunLive throws).
//
// Threads: [main-thread]; `stop` may be set from a signal handler or another
// thread and is seen within a few milliseconds.
//
// Errors: FrameError ("mode \"NAME\": onFrame failed at T ms: WHAT") for an
// exception of onFrame; exceptions of the callbacks pass through unchanged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "host/run/FramePacer.h"
#include "host/run/FrameSchedule.h"
#include "host/run/LiveClock.h"
#include "host/session/ModeSession.h"

namespace host {

class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// onFrame at `timeMs`; returns how long it took.
std::chrono::nanoseconds TimedFrame(ModeSession& session, uint32_t timeMs);

// A frame of a live run, as rendered: the session's pixels hold its colours.
struct LiveFrame {
  uint64_t number = 0;  // frames rendered before this one in the run
  uint32_t timeMs = 0;  // the time the mode was given
  SteadyClock::time_point at{};  // when it was rendered
  std::chrono::nanoseconds took{0};  // how long onFrame took
};

struct LiveOptions {
  unsigned fps = 40;
  double seconds = 0;  // real time the run lasts; 0: until stopped
  // The time each frame is given, from the time it starts and the run's
  // start; empty: the steady clock's milliseconds modulo 2^32 (FrameTimeMs).
  std::function<uint32_t(SteadyClock::time_point now, SteadyClock::time_point origin)> frameTime;
  LiveClock* clock = nullptr;  // null: RealClock()
};

struct LiveReport {
  uint64_t frames = 0;   // frames rendered and shown
  uint64_t dropped = 0;  // deadlines missed and skipped
  double seconds = 0;    // length of the run
};

using BetweenFrames = std::function<void()>;
using ShowFrame = std::function<bool(const LiveFrame&)>;

LiveReport RunLive(ModeSession& session, const LiveOptions& options, const std::atomic<bool>& stop,
                   const ShowFrame& shown, const BetweenFrames& between = {});

}  // namespace host
