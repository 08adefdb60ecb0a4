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
// Ownership: the loop borrows the outputs; the frame's pixels are the
// session's and valid only during Send.
// Threads: [main-thread] every operation, unless an output says otherwise.
// Errors: an output's constructor may throw (SendError for a bad address, a
// zone that does not fit); Send, Finish and the accessors throw nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "host/FrameClock.h"

namespace host::send {

struct OutputFrame {
  uint64_t number = 0;  // frames rendered before this one in the run
  uint32_t timeMs = 0;  // the time the mode was given
  SteadyClock::time_point at{};  // when it was rendered
  std::chrono::nanoseconds took{0};  // how long onFrame took
  const std::vector<pixel>* pixels = nullptr;  // the mode's colours, uncorrected
};

struct OutputStats {
  uint64_t sent = 0;         // frames handed over whole
  uint64_t skipped = 0;      // frames not sent: not connected, or the peer still busy
  uint64_t connections = 0;  // connections made (0 for outputs without one)
};

class Output {
 public:
  virtual ~Output() = default;

  virtual void Send(const OutputFrame& frame) = 0;
  // The run is over: a last chance to hand on what is still queued.
  virtual void Finish(SteadyClock::time_point now) { (void)now; }
  virtual OutputStats stats() const = 0;
  // What it sends to, e.g. "OPC 127.0.0.1:7890 channel 0".
  virtual std::string Describe() const = 0;
};

}  // namespace host::send
