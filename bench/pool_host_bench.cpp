// What the frame worker pool costs a host that paces its frames: render one
// frame, sleep to the next 1/60 s tick, again. Hosts run at 40-60 fps and
// several zones at once, so the CPU the pool burns between frames, and how
// fast it wakes for the next one, matter more than its back-to-back speed.
//
//   PacedFrames/lights:L/threads:T
//       One zone of L lights on T threads (0: the machine's), 60 frames per
//       second for kPacedFrames frames. An empty zone runs a mode that does
//       nothing, so only the pool is measured; other zones run the plasma.
//       One thread starts no worker: what the host's own sleeping costs.
//   PacedZones/zones:Z/lights:L
//       Z zones at once, each with its own pool on the machine's threads and
//       its own host thread pacing it, as a host with several zones does.
//
// Counters (all from the paced run, not from the benchmark's own timing):
//   cpu_ms_per_s     process CPU time per second of wall time
//   work_ms_per_s    the pixel work alone: one thread rendering the whole
//                    zone with no pool, times the frame rate
//   cpu_per_work     cpu_ms_per_s / work_ms_per_s (1 is a free pool)
//   frame_us_p50/p99 wall time of onFrame, median and 99th percentile
//   slice_us         the pixel work of the host's own slice alone (the least
//                    a frame can take)
//   beyond_us_p50    frame_us_p50 - slice_us: what waking and collecting the
//                    workers adds to a frame
//
// Run it also under `taskset -c 0,1`: the process then has two cores while
// the pool still starts one thread per hardware thread.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/PoolBenchSupport.h"

namespace {

using pool_bench::ProcessCpuSeconds;
using pool_bench::Threads;
using pool_bench::ZoneUnderTest;

using Clock = std::chrono::steady_clock;

constexpr int kFps = 60;
constexpr int kPacedFrames = 240;
constexpr int kWorkSamples = 15;

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The pixel work of [first, first + count) of the zone on this thread alone,
// median of a few frames, in microseconds.
double WorkMicros(ZoneUnderTest& z, size_t first, size_t count) {
  if (count == 0) return 0.0;
  z.mode->onFrameStart(1000);
  // Warm: the first frames fill the caches and wake the core's clock.
  const auto from = z.zone.pixels.begin() + static_cast<std::ptrdiff_t>(first);
  for (int i = 0; i < 3; ++i) {
    z.mode->onFrameRange(from, from + static_cast<std::ptrdiff_t>(count), 1000u);
  }
  std::vector<double> samples;
  for (int i = 0; i < kWorkSamples; ++i) {
    const Clock::time_point start = Clock::now();
    z.mode->onFrameRange(from, from + static_cast<std::ptrdiff_t>(count),
                         1000u + static_cast<unsigned>(i) * 16u);
    samples.push_back(Micros(Clock::now() - start));
  }
  std::nth_element(samples.begin(), samples.begin() + kWorkSamples / 2, samples.end());
  return samples[kWorkSamples / 2];
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// Renders `frames` frames at kFps, each started on its tick; the frame times
// in microseconds.
std::vector<double> RunPaced(ZoneUnderTest& z, int frames) {
  std::vector<double> frameUs;
  frameUs.reserve(static_cast<size_t>(frames));
  const auto period = std::chrono::nanoseconds(1000000000 / kFps);
  Clock::time_point tick = Clock::now();
  for (int f = 0; f < frames; ++f) {
    const Clock::time_point start = Clock::now();
    z.mode->onFrame(z.zone, static_cast<unsigned>(f) * 1000u / kFps);
    frameUs.push_back(Micros(Clock::now() - start));
    tick += period;
    std::this_thread::sleep_until(tick);
  }
  return frameUs;
}

// The counters every paced run reports: CPU per wall second against the
// pixel work alone, and the frame times' median and 99th percentile.
void ReportPaced(benchmark::State& state, unsigned threads, double cpu, double wall, double workUs,
                 const std::vector<double>& frameUs) {
  const double cpuMsPerS = cpu * 1e3 / wall;
  const double workMsPerS = workUs * 1e-3 * kFps;
  state.counters["threads"] = threads;
  state.counters["cpu_ms_per_s"] = cpuMsPerS;
  state.counters["work_ms_per_s"] = workMsPerS;
  state.counters["cpu_per_work"] = workMsPerS > 0 ? cpuMsPerS / workMsPerS : 0.0;
  state.counters["frame_us_p50"] = Percentile(frameUs, 0.5);
  state.counters["frame_us_p99"] = Percentile(frameUs, 0.99);
}

void PacedFrames(benchmark::State& state) {
  const size_t lights = static_cast<size_t>(state.range(0));
  const unsigned threads = Threads(state.range(1));
  ZoneUnderTest z(lights, threads);
  const double workUs = WorkMicros(z, 0, lights);
  const size_t chunk = lights / threads;
  const double sliceUs = WorkMicros(z, (threads - 1) * chunk, lights - (threads - 1) * chunk);
  z.mode->onEnter(z.scene, z.zone);
  // A few frames first, so the pool has seen how it is called.
  RunPaced(z, 10);

  std::vector<double> frameUs;
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    const Clock::time_point wallBefore = Clock::now();
    std::vector<double> run = RunPaced(z, kPacedFrames);
    wall += std::chrono::duration<double>(Clock::now() - wallBefore).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
    frameUs.insert(frameUs.end(), run.begin(), run.end());
  }
  z.mode->onExit();

  ReportPaced(state, threads, cpu, wall, workUs, frameUs);
  state.counters["slice_us"] = sliceUs;
  state.counters["beyond_us_p50"] = Percentile(frameUs, 0.5) - sliceUs;
}

void PacedZones(benchmark::State& state) {
  const size_t zones = static_cast<size_t>(state.range(0));
  const size_t lights = static_cast<size_t>(state.range(1));
  const unsigned threads = Threads(0);
  std::vector<std::unique_ptr<ZoneUnderTest>> all;
  double workUs = 0;
  for (size_t i = 0; i < zones; ++i) {
    all.push_back(std::make_unique<ZoneUnderTest>(lights, threads));
    workUs += WorkMicros(*all.back(), 0, lights);
    all.back()->mode->onEnter(all.back()->scene, all.back()->zone);
  }

  std::vector<double> frameUs;
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> runs(zones);
    const double cpuBefore = ProcessCpuSeconds();
    const Clock::time_point wallBefore = Clock::now();
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < zones; ++i) {
      hosts.emplace_back([&, i] {
        RunPaced(*all[i], 10);
        runs[i] = RunPaced(*all[i], kPacedFrames);
      });
    }
    for (std::thread& h : hosts) h.join();
    wall += std::chrono::duration<double>(Clock::now() - wallBefore).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
    for (const auto& run : runs) frameUs.insert(frameUs.end(), run.begin(), run.end());
  }
  for (auto& z : all) z->mode->onExit();

  ReportPaced(state, threads, cpu, wall, workUs, frameUs);
}

BENCHMARK(PacedFrames)
    ->ArgNames({"lights", "threads"})
    ->ArgsProduct({{0, 1000, 10000, 100000}, {1, 2, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(PacedZones)
    ->ArgNames({"zones", "lights"})
    ->Args({4, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
