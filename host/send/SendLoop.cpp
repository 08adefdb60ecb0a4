/*
 * Drives a live run: RunLive renders and paces the frames, and a callback wraps each one as an
 * OutputFrame and sends it to the outputs in turn. Afterwards the outputs are all told to finish
 * before any is waited for, so they drain side by side under one shared deadline.
 */
#include "host/send/SendLoop.h"

#include "host/util/IgnoreSigpipe.h"

namespace host::send {
namespace {

// The zone's lights, all off.
std::vector<pixel> Black(const std::vector<pixel>& shown) {
  std::vector<pixel> black = shown;
  for (pixel& p : black) p.color = RGB_t{};
  return black;
}

void FinishOutputs(const Outputs& outputs, const OutputFrame* last, LiveClock& clock) {
  const SteadyClock::time_point deadline = clock.Now() + kFinishBound;
  for (const std::unique_ptr<Output>& output : outputs) output->Finish(last, clock.Now());
  // The run's stop flag is already set; these short sleeps need one of
  // their own.
  const std::atomic<bool> never{false};
  for (;;) {
    const SteadyClock::time_point now = clock.Now();
    bool all = true;
    // Flushed stands left of the && so that each output is polled on every pass; the other way
    // round, the first one still busy would keep those after it from being asked.
    for (const std::unique_ptr<Output>& output : outputs) all = output->Flushed(now) && all;
    if (all || now >= deadline) return;
    clock.SleepUntil(now + std::chrono::milliseconds(2), never);
  }
}

}  // namespace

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
  // The wind-down uses the clock the run was paced by, so a clock supplied by the caller governs
  // the deadline too.
  LiveClock& clock = run.live.clock != nullptr ? *run.live.clock : RealClock();
  if (run.onStop == OnStop::kBlack) {
    // `last` only points at these pixels, so they must live until FinishOutputs returns.
    const std::vector<pixel> black = Black(session.Pixels());
    OutputFrame last;
    last.number = report.frames;
    last.at = clock.Now();
    last.pixels = &black;
    FinishOutputs(outputs, &last, clock);
  } else {
    FinishOutputs(outputs, nullptr, clock);
  }
  return report;
}

}  // namespace host::send
