#include "host/send/SendLoop.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "host/send/IgnoreSigpipe.h"
#include "host/send/SendError.h"

namespace host::send {

SendReport RunSend(ModeSession& session, SendOutputs& outputs, const SendRun& run, const std::atomic<bool>& stop) {
  const IgnoreSigpipe ignoreSigpipe;
  const SteadyClock::time_point origin = SteadyClock::now();
  const bool limited = run.seconds > 0;
  const SteadyClock::time_point end =
      origin + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limited ? run.seconds : 0));
  SendPacer pacer(run.fps, origin);
  SendReport report;
  std::vector<uint8_t> bytes;
  while (!stop.load()) {
    SteadyClock::time_point now = SteadyClock::now();
    if (limited && now >= end) break;
    const SteadyClock::time_point due = pacer.Next(now);
    if (limited && due >= end) break;
    // Short sleeps, so a stop request is seen within a few milliseconds.
    while (!stop.load() && (now = SteadyClock::now()) < due) {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - now, std::chrono::milliseconds(20)));
    }
    if (stop.load()) break;
    const uint32_t time = FrameTimeMs(now);
    try {
      session.Frame(time);
    } catch (const std::exception& e) {
      throw SendError("mode \"" + session.Name() + "\": onFrame failed at " + std::to_string(time) + " ms: " + e.what());
    }
    run.correction.Apply(session.Pixels(), bytes);
    if (outputs.ola) outputs.ola->Send(bytes, now);
    for (const std::unique_ptr<OpcOutput>& opc : outputs.opc) opc->Send(bytes, now);
    ++report.frames;
  }
  report.dropped = pacer.dropped();
  report.seconds = std::chrono::duration<double>(SteadyClock::now() - origin).count();
  return report;
}

}  // namespace host::send
