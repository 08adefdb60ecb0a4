// The live loop of `modehost send` (and of the studio, which adds its own
// outputs): frames of an entered mode paced in real time by RunLive and
// handed to every output in turn, until a stop request or the end of the
// run; then each output gets a short while (kFinishBound, Output.h) to hand
// on what it still holds and, unless told to hold the last frame, one black
// frame, so the lights do not freeze on a picture nobody renders anymore.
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

#include "host/run/FrameLoop.h"
#include "host/send/Output.h"
#include "host/session/ModeSession.h"

namespace host::send {

using Outputs = std::vector<std::unique_ptr<Output>>;

// What the lights show once the run is over.
enum class OnStop { kBlack, kHold };

// The run's pacing (fps, seconds, clock), in `between` work to do on the
// mode between frames, and the way the lights are left.
struct SendRun {
  LiveOptions live;
  BetweenFrames between;
  OnStop onStop = OnStop::kBlack;
};

LiveReport RunSend(ModeSession& session, const Outputs& outputs, const SendRun& run, const std::atomic<bool>& stop);

}  // namespace host::send
