/*
 * Runs frames of a mode session, singly or as a paced loop. In RunLive the pacer names each
 * deadline, the clock waits for it, and TimedFrame renders and measures the frame before the
 * callback receives it.
 */
#include "host/run/FrameLoop.h"

#include <exception>

namespace host {

std::chrono::nanoseconds TimedFrame(ModeSession& session, uint32_t timeMs) {
  const SteadyClock::time_point start = SteadyClock::now();
  try {
    session.Frame(timeMs);
  } catch (const std::exception& e) {
    throw FrameError("mode \"" + session.Name() + "\": onFrame failed at " + std::to_string(timeMs) +
                     " ms: " + e.what());
  }
  // Only session.Frame is measured, on the real steady clock even when RunLive is given another
  // LiveClock.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start);
}

LiveReport RunLive(ModeSession& session, const LiveOptions& options, const std::atomic<bool>& stop,
                   const ShowFrame& shown, const BetweenFrames& between) {
  LiveClock& clock = options.clock != nullptr ? *options.clock : RealClock();
  const SteadyClock::time_point origin = clock.Now();
  const bool limited = options.seconds > 0;
  // Without a limit this equals origin, so it may be compared only after testing `limited`.
  const SteadyClock::time_point end =
      origin + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limited ? options.seconds : 0));
  FramePacer pacer(options.fps, origin);
  LiveReport report;
  while (!stop.load()) {
    SteadyClock::time_point now = clock.Now();
    if (limited && now >= end) break;
    const SteadyClock::time_point due = pacer.Next(now);
    // A frame due exactly at the end is not run: one second at 40 fps without drops gives frames 0
    // to 39.
    if (limited && due >= end) break;
    if (now < due) clock.SleepUntil(due, stop);
    // The sleep also watches `stop`, so it is tested again before anything touches the session.
    if (stop.load()) break;
    if (between) between();
    LiveFrame frame;
    frame.number = report.frames;
    frame.at = clock.Now();
    frame.timeMs = options.frameTime ? options.frameTime(frame.at, origin) : FrameTimeMs(frame.at);
    frame.took = TimedFrame(session, frame.timeMs);
    // Counted before the callback, so a frame on which `shown` returns false is still in the
    // report.
    ++report.frames;
    if (!shown(frame)) break;
  }
  report.dropped = pacer.dropped();
  report.seconds = std::chrono::duration<double>(clock.Now() - origin).count();
  return report;
}

}  // namespace host
