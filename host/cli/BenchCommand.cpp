// Frames run back to back at the times a host at --fps would give, each
// onFrame timed alone on the steady clock. The first --warmup frames (caches,
// the mode's first-frame work) are run but not counted. Threads: what a
// loaded mode renders with, std::thread::hardware_concurrency().
#include "host/cli/BenchCommand.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/CommonOptions.h"
#include "host/cli/Progress.h"
#include "host/run/FrameLoop.h"
#include "host/run/FrameSchedule.h"
#include "host/run/FrameStats.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {


struct BenchOptions {
  ModeOptions mode;
  // The parser keeps this at 1 or more, so a finished run has at least one duration to summarise.
  uint64_t frames = 200;
  uint64_t warmup = 5;
  unsigned fps = 30;
  uint32_t startMs = 0;
  bool json = false;
  bool quiet = false;
};

using host::text::Counted;
using host::text::Fixed;

// Opens and enters the mode, runs warm-up and measured frames in one loop, leaves the mode and
// only then prints. The session outlives ExitMode, so its name and light count can still be read
// for the report.
void Bench(const BenchOptions& o) {
  const host::FrameSchedule schedule(o.fps, o.startMs);
  OpenedMode mode = OpenMode(o.mode);
  host::StopSignal stop;
  EnterMode(mode);
  Progress progress(!o.quiet && !o.json, o.warmup + o.frames, "measuring");
  std::vector<uint64_t> durations;
  // Reserved up front, so storing a duration does not reallocate between frames.
  durations.reserve(o.frames);
  // Warm-up and measured frames share one run of frame numbers. With the defaults k goes from 0 to
  // 204; frames 0 to 4 are dropped and 5 to 204 give the 200 durations.
  for (uint64_t k = 0; k < o.warmup + o.frames; ++k) {
    // A stop abandons the run without printing any figures, even if some frames were already
    // measured.
    if (stop.requested()) throw CommandError("interrupted", SignalStatus(stop.signal()));
    const uint32_t time = schedule.TimeOf(k);
    // Only this call is timed; the stop check and the progress bar fall outside the measurement.
    const std::chrono::nanoseconds ns = host::TimedFrame(*mode.session, time);
    if (k >= o.warmup) durations.push_back(static_cast<uint64_t>(ns.count()));
    progress.Update(k + 1);
  }
  ExitMode(mode);
  progress.Clear();

  const host::FrameStats stats = host::Summarise(durations);
  // hardware_concurrency() may return 0 when the count is unknown; that is taken as one thread.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const double lights = static_cast<double>(mode.session->LightCount());
  // Held to at least 1 ns so the division below cannot be by zero; the printed median stays as
  // measured.
  const double median = std::max(stats.medianNs, 1.0);
  const double pixelsPerSecond = lights * 1e9 / median;
  const double nsPerPixelPerThread = median * threads / lights;

  // JSON keeps times in nanoseconds and the rate in single pixels; the text form divides by 1e6
  // for milliseconds and Mpixel.
  if (o.json) {
    nlohmann::json out;
    out["mode"] = mode.session->Name();
    out["layout"] = mode.layout.source;
    out["lights"] = mode.session->LightCount();
    out["threads"] = threads;
    out["frames"] = stats.frames;
    out["warmup_frames"] = o.warmup;
    out["median_ns"] = stats.medianNs;
    out["p90_ns"] = stats.p90Ns;
    out["max_ns"] = stats.maxNs;
    out["pixels_per_second"] = pixelsPerSecond;
    out["ns_per_pixel_per_thread"] = nsPerPixelPerThread;
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << mode.session->Name() << " on " << mode.layout.source << ": "
              << Counted(mode.session->LightCount(), "light") << ", " << Counted(threads, "thread") << ", "
              << Counted(stats.frames, "frame") << " after " << Counted(o.warmup, "warm-up frame") << "\n"
              << "frame time:  median " << Fixed(stats.medianNs / 1e6, 3) << " ms, p90 "
              << Fixed(stats.p90Ns / 1e6, 3) << " ms, max " << Fixed(stats.maxNs / 1e6, 3) << " ms\n"
              << "throughput:  " << Fixed(pixelsPerSecond / 1e6, 2) << " Mpixel/s (median frame)\n"
              << "per pixel:   " << Fixed(nsPerPixelPerThread, 2) << " ns per pixel per thread\n";
  }
  // Flushed before the test, so output that could not be written, as on a full disk, makes the
  // command fail.
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
}

}  // namespace

void RegisterBenchCommand(CLI::App& app) {
  // The parser stores values through references into this object after this function has returned;
  // the copy of the pointer held by the callback keeps it alive.
  auto options = std::make_shared<BenchOptions>();
  CLI::App* bench = app.add_subcommand("bench", "measure the time the mode takes per frame");
  AddModeOptions(*bench, options->mode);
  bench->add_option("--frames", options->frames, "frames to measure")
      ->capture_default_str()
      ->check(CLI::Range(uint64_t{1}, uint64_t{1000000}));
  // Zero is allowed, and then the very first frame is measured too.
  bench->add_option("--warmup", options->warmup, "frames to run first without measuring")
      ->capture_default_str()
      ->check(CLI::Range(uint64_t{0}, uint64_t{100000}));
  bench->add_option("--fps", options->fps, "frame rate whose times the frames are given")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  bench->add_option("--start-ms", options->startMs, "time of the first frame in milliseconds")
      ->capture_default_str();
  bench->add_flag("--json", options->json, "print JSON instead of text");
  bench->add_flag("--quiet,-q", options->quiet, "no progress bar");
  bench->callback([options] { Bench(*options); });
}

}  // namespace host::cli
