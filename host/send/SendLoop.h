// The live loop of `modehost send` (and of the studio, which adds its own
// outputs): frames of an entered mode paced in real time by RunLive and
// handed to every output in turn, until a stop request or the end of the
// run; then each output gets a last chance to hand on what it still holds.
//
// Ownership: the caller owns the session and the outputs; RunSend only
// drives them. The session must have been entered; leaving it is the
// caller's (so it also happens when RunSend throws).
//
// Threads: [main-thread]; `stop` may be set from a signal handler or another
// thread and is seen within a few milliseconds. SIGPIPE is ignored while it
// runs (host/util/IgnoreSigpipe.h).
//
// Errors: FrameError for an exception of the mode's onFrame (FrameLoop.h).
// Outputs do not throw while running; their trouble goes to their report
// callbacks and statistics.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "host/FrameLoop.h"
#include "host/ModeSession.h"
#include "host/send/Output.h"

namespace host::send {

using Outputs = std::vector<std::unique_ptr<Output>>;

// The run's pacing (fps, seconds, clock) and, in `between`, work to do on
// the mode between frames.
struct SendRun {
  LiveOptions live;
  BetweenFrames between;
};

LiveReport RunSend(ModeSession& session, const Outputs& outputs, const SendRun& run, const std::atomic<bool>& stop);

}  // namespace host::send
