#include "host/send/SendLoop.h"

#include "host/send/IgnoreSigpipe.h"

namespace host::send {

LiveReport RunSend(ModeSession& session, const Outputs& outputs, const SendRun& run, const std::atomic<bool>& stop) {
  const IgnoreSigpipe ignoreSigpipe;
  const auto shown = [&](const LiveFrame& live) {
    OutputFrame frame;
    frame.number = live.number;
    frame.timeMs = live.timeMs;
    frame.at = live.at;
    frame.took = live.took;
    frame.pixels = &session.Pixels();
    for (const std::unique_ptr<Output>& output : outputs) output->Send(frame);
    return true;
  };
  const LiveReport report = RunLive(session, run.live, stop, shown, run.between);
  LiveClock& clock = run.live.clock != nullptr ? *run.live.clock : RealClock();
  for (const std::unique_ptr<Output>& output : outputs) output->Finish(clock.Now());
  return report;
}

}  // namespace host::send
