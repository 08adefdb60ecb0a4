// What the frame worker pool itself costs: a frame over an empty zone, so
// only the two barrier passes and the hook calls remain.
//
// Every benchmark runs twice, with the pool's default barrier spin limit and
// with spin 0 (the barriers sleep at once), so the two are compared in one
// run. Paced frames, as hosts call them, are in pool_host_bench.
//
//   FramesBackToBack   frames as fast as possible (real time per frame).
//   FramesAfterPause   a sleep between frames, outside the timed region; the
//                      counters show the CPU time the whole process used
//                      during each pause, i.e. what idle workers burn.
//   EveryThreadCount   frames back to back with the default spin at every
//                      thread count from 1 to the machine's, on an empty zone
//                      and on 10,000 lights of the plasma. Each row runs five
//                      times and every run is printed besides the median, min
//                      and max, so a pool that is fast in one run and slow in
//                      the next shows as such.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/PoolBenchSupport.h"
#include "framework/MultiThreadedMode.h"

namespace {

using pool_bench::EmptyMode;
using pool_bench::ProcessCpuSeconds;
using pool_bench::Threads;
using pool_bench::ZoneUnderTest;

// Args: thread count (0: the machine's), barrier spin in microseconds.
void FramesBackToBack(benchmark::State& state) {
  const unsigned threads = Threads(state.range(0));
  EmptyMode mode(threads, std::chrono::microseconds(state.range(1)));
  Zone zone;
  Scene scene;
  mode.onEnter(scene, zone);
  unsigned time = 0;
  for (auto _ : state) mode.onFrame(zone, time++);
  mode.onExit();
  state.counters["threads"] = threads;
}

// Args: thread count (0: the machine's), barrier spin in microseconds, pause
// in microseconds.
void FramesAfterPause(benchmark::State& state) {
  const unsigned threads = Threads(state.range(0));
  const std::chrono::microseconds pause(state.range(2));
  EmptyMode mode(threads, std::chrono::microseconds(state.range(1)));
  Zone zone;
  Scene scene;
  mode.onEnter(scene, zone);
  unsigned time = 0;
  double idleCpu = 0;
  for (auto _ : state) {
    mode.onFrame(zone, time++);
    state.PauseTiming();
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(pause);
    idleCpu += ProcessCpuSeconds() - before;
    state.ResumeTiming();
  }
  mode.onExit();
  const double pauses = static_cast<double>(state.iterations());
  state.counters["threads"] = threads;
  // Process CPU time per pause, and per idle worker.
  state.counters["idle_cpu_us"] = idleCpu * 1e6 / pauses;
  state.counters["idle_cpu_us_per_worker"] =
      threads > 1 ? idleCpu * 1e6 / pauses / (threads - 1) : 0.0;
}

// Args: lights (0: an empty zone), thread count.
void EveryThreadCount(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(1));
  ZoneUnderTest z(static_cast<size_t>(state.range(0)), threads);
  z.mode->onEnter(z.scene, z.zone);
  unsigned time = 0;
  for (auto _ : state) z.mode->onFrame(z.zone, time++);
  z.mode->onExit();
  state.counters["threads"] = threads;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void EveryThreadCountArgs(benchmark::internal::Benchmark* b) {
  for (int64_t lights : {0, 10000}) {
    for (int64_t threads = 1; threads <= Threads(0); ++threads) b->Args({lights, threads});
  }
}

constexpr int64_t kSpinUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                Barrier::kDefaultSpinLimit)
                                .count();

BENCHMARK(FramesBackToBack)
    ->ArgNames({"threads", "spin_us"})
    ->ArgsProduct({{0, 2}, {kSpinUs, 0}})
    ->UseRealTime();

BENCHMARK(FramesAfterPause)
    ->ArgNames({"threads", "spin_us", "pause_us"})
    ->ArgsProduct({{0, 2}, {kSpinUs, 0}, {1000, 16000}})
    // The timed part is tiny next to the pause: a fixed count keeps the run short.
    ->Iterations(200)
    ->UseRealTime();

BENCHMARK(EveryThreadCount)
    ->ArgNames({"lights", "threads"})
    ->Apply(EveryThreadCountArgs)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    // Five runs of 60 rows: a short run each, still thousands of frames.
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
