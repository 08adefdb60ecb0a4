// Where a live run's frames go: a lighting daemon, a pixel controller, the
// studio's stream, a recorder. The send loop hands every rendered frame to
// each output in turn and knows nothing else about them, so a new protocol
// plugs in without touching the loop.
//
// An output must never hold the frame loop up: Send takes what it needs
// from the frame (copying, correcting, queueing at most what it can hand on
// at once) and returns; trouble is counted in its statistics and told to
// the report callback it was made with, never thrown.
//
// At the end of a run the loop calls Finish once, with the frame to leave
// on the lights (a black one, unless the user asked to hold the last
// frame), then Flushed every few milliseconds until it returns true or a
// short bound (kFinishBound) passes: an output never waits itself, and a
// peer that is gone or asleep cannot hold the exit up.
//
// Ownership: the loop borrows the outputs; the frame's pixels are the
// session's (or the loop's) and valid only during the call to Send or
// Finish.
// Threads: [main-thread] every operation, unless an output says otherwise.
// Errors: an output's constructor may throw (SendError for a bad address, a
// zone that does not fit); Send, Finish, Flushed and the accessors throw
// nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "host/run/LiveClock.h"
#include "host/send/PowerLimit.h"

namespace host::send {

struct OutputFrame {
  uint64_t number = 0;  // frames rendered before this one in the run
  uint32_t timeMs = 0;  // the time the mode was given
  SteadyClock::time_point at{};  // when it was rendered
  std::chrono::nanoseconds took{0};  // how long onFrame took
  const std::vector<pixel>* pixels = nullptr;  // the mode's colours, uncorrected
  // The zone's level, 0..1 (its schedule times the master dimmer): outputs
  // to lights send the frame as if their brightness were brightness *
  // level (OutputCorrection.h).
  double level = 1.0;
};

// Every frame the loop hands to Send is either sent or skipped, so the two
// add up to the frames of the run; the last frame of Finish is neither.
struct OutputStats {
  uint64_t sent = 0;         // frames handed over whole
  uint64_t skipped = 0;      // frames not sent: not connected, or the peer still busy
  uint64_t slow = 0;         // of the skipped, those the peer was still busy for
  uint64_t connections = 0;  // connections made (0 for outputs without one)
};

// How an output fares, for a status page and the log. An outage runs from
// the first failure (to connect, or of a connection) until a connection is
// steady again (Reconnection.h).
struct OutputState {
  bool connected = true;  // outputs without a connection of their own: always
  // When it last came up or went down; the zero time point before the
  // first attempt. In the clock of the frames' times.
  SteadyClock::time_point since{};
  uint64_t outages = 0;
  std::string lastError;  // the last failure, kept after recovery; empty: none yet
  OutputStats stats;
  std::optional<PowerState> power;  // with a power limit
};

// How long the loop gives its outputs to hand on their last frame.
inline constexpr std::chrono::milliseconds kFinishBound{500};

class Output {
 public:
  virtual ~Output() = default;

  virtual void Send(const OutputFrame& frame) = 0;
  // The run is over. `last`, unless null, is the frame to leave on the
  // lights: it goes out after whatever is still queued (never skipped for
  // the peer being busy, nor counted in stats()). Null leaves the lights on
  // the last frame sent. The default ignores `last` (for outputs with no
  // lights of their own, such as a preview stream).
  virtual void Finish(const OutputFrame* last, SteadyClock::time_point now) {
    (void)last;
    (void)now;
  }
  // Moves on what Finish left queued; true once it is all handed over, or
  // can no longer be (no connection). The default has nothing queued.
  virtual bool Flushed(SteadyClock::time_point now) {
    (void)now;
    return true;
  }
  virtual OutputStats stats() const = 0;
  // The default suits an output without a connection or power limit.
  virtual OutputState State() const {
    OutputState s;
    s.stats = stats();
    return s;
  }
  // What it sends to, e.g. "OPC 127.0.0.1:7890 channel 0".
  virtual std::string Describe() const = 0;
};

}  // namespace host::send
