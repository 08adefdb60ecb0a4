// The live loop of `modehost send`: frames of an entered mode paced in real
// time (SendPacer), the colours corrected for the lights (ColorCorrection)
// and handed to every output, until a stop request or the end of the run.
//
// Ownership: the caller owns the session and the outputs; RunSend only
// drives them. The session must have been entered; leaving it is the
// caller's (so it also happens when RunSend throws).
//
// Threads: [main-thread]; `stop` may be set from a signal handler or another
// thread and is seen within a few milliseconds.
//
// Errors: an exception of the mode's onFrame comes back as SendError
// ("mode \"NAME\": onFrame failed at T ms: WHAT"). Outputs do not throw
// while running; their trouble goes to their report callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/ModeSession.h"
#include "host/send/ColorCorrection.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcOutput.h"

namespace host::send {

struct SendOutputs {
  std::unique_ptr<OlaOutput> ola;
  std::vector<std::unique_ptr<OpcOutput>> opc;
  bool empty() const { return !ola && opc.empty(); }
};

struct SendRun {
  unsigned fps = 40;
  double seconds = 0;  // 0: until `stop` is set
  ColorCorrection correction;
};

struct SendReport {
  uint64_t frames = 0;   // frames rendered and sent
  uint64_t dropped = 0;  // deadlines missed and skipped
  double seconds = 0;    // length of the run
};

SendReport RunSend(ModeSession& session, SendOutputs& outputs, const SendRun& run, const std::atomic<bool>& stop);

}  // namespace host::send
