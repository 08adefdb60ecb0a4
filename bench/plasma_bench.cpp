// Cost of rendering the plasma, per pixel: one range on one thread (the
// per-pixel work alone) and whole frames through the worker pool, for both
// sampling paths; and the last stage alone, palette and dim, from a built-in
// palette's loop table and through GetColor. The one-thread range also runs
// on every instruction set compiled in that this processor runs
// (range/fast-AVX2/...; range/fast is the one the library picks).
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/ColorGenerator.h"
#include "plasma/Plasma.h"
#include "plasma/PlasmaKernel.h"

namespace {

class NullController : public ParametersController {
 public:
  void ParametersChanged() override {}
};

// A cube-shaped grid of n pixels, a few thousand units across, the spacing
// of a dense installation.
Zone MakeZone(size_t n) {
  Zone zone;
  zone.pixels.resize(n);
  size_t side = 1;
  while (side * side * side < n) ++side;
  for (size_t i = 0; i < n; ++i) {
    pixel& p = zone.pixels[i];
    p.x = static_cast<float>(i % side) * 25.0f;
    p.y = static_cast<float>((i / side) % side) * 25.0f;
    p.z = static_cast<float>(i / (side * side)) * 25.0f;
    p.color = RGB_t{0, 0, 0};
  }
  return zone;
}

using Clock = std::chrono::steady_clock;

// Both counters from the wall-clock time of all iterations: a frame on
// several threads is only done when the slowest thread is.
void SetCounters(benchmark::State& state, size_t pixels, Clock::duration elapsed) {
  const double done = static_cast<double>(pixels) * static_cast<double>(state.iterations());
  const double ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  state.SetItemsProcessed(static_cast<int64_t>(done));
  state.counters["pixels"] = static_cast<double>(pixels);
  state.counters["pixels_per_second"] = done > 0 && ns > 0 ? done / (ns * 1e-9) : 0.0;
  state.counters["ns_per_pixel"] = done > 0 ? ns / done : 0.0;
}

// The per-pixel work alone: onFrameRange over a whole zone on this thread,
// on the given instruction set (0: the library's choice).
void RangeOneThread(benchmark::State& state, Plasma::Path path, int64_t target) {
  constexpr size_t kPixels = 65536;
  hwy::SetSupportedTargetsForTest(target);
  NullController controller;
  Plasma plasma(controller, 1, path);
  Zone zone = MakeZone(kPixels);
  unsigned time = 1000;
  plasma.onFrameStart(time);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), time);
    benchmark::DoNotOptimize(zone.pixels.data());
    benchmark::ClobberMemory();
    time += 40;
  }
  SetCounters(state, kPixels, Clock::now() - start);
  hwy::SetSupportedTargetsForTest(0);
}

// A whole frame as the host sees it, pool barriers included.
void WholeFrame(benchmark::State& state, Plasma::Path path, unsigned threads, size_t pixels) {
  NullController controller;
  Plasma plasma(controller, threads, path);
  Scene scene;
  Zone zone = MakeZone(pixels);
  plasma.onEnter(scene, zone);
  unsigned time = 1000;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    plasma.onFrame(zone, time);
    benchmark::DoNotOptimize(zone.pixels.data());
    benchmark::ClobberMemory();
    time += 40;
  }
  const Clock::duration elapsed = Clock::now() - start;
  plasma.onExit();
  const unsigned machine = std::thread::hardware_concurrency();
  state.counters["threads"] = threads != 0 ? threads : (machine != 0 ? machine : 1);
  SetCounters(state, pixels, elapsed);
}

// Palette and dim alone, on the sampled values of a real frame: the loop
// table several pixels at a time, or GetColor and Dim pixel by pixel as a
// generator the host installed is served.
void PaletteStage(benchmark::State& state, bool tabled) {
  namespace pk = plasma_kernel;
  constexpr size_t kPixels = 65536;
  NullController controller;
  Plasma plasma(controller, 1);
  Zone zone = MakeZone(kPixels);
  const pk::PlasmaSettings settings{0.2, 0.1, 0.1, 0.4, 0.2, 5.0};
  const pk::PlasmaFrame frame =
      pk::MakePlasmaFrame(settings, plasma.colorGenerator.LoopLength(), 3500, 1000);
  std::vector<float> index(kPixels);
  std::vector<float> brightness(kPixels);
  pk::SamplePixelsFast(frame, zone.pixels.data(), kPixels, index.data(), brightness.data());
  color_palette::LoopTable table;
  if (!color_palette::CurrentLoopTable(plasma.colorGenerator, &table)) {
    state.SkipWithError("no loop table");
    return;
  }
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (tabled) {
      pk::PaintFromTableFast(table.colors, table.period, index.data(), brightness.data(), kPixels,
                             zone.pixels.data());
    } else {
      for (size_t i = 0; i < kPixels; ++i) {
        const RGB_t c = plasma.colorGenerator.GetColor(pk::PaletteIndex(index[i]));
        zone.pixels[i].color = pk::Dim(c, pk::BrightnessFactor(brightness[i]));
      }
    }
    benchmark::DoNotOptimize(zone.pixels.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, kPixels, Clock::now() - start);
}

const char* PathName(Plasma::Path path) { return path == Plasma::Path::kFast ? "fast" : "scalar"; }

const bool registered = [] {
  for (Plasma::Path path : {Plasma::Path::kScalar, Plasma::Path::kFast}) {
    benchmark::RegisterBenchmark(
        (std::string("range/") + PathName(path) + "/1-thread/65536").c_str(), RangeOneThread, path,
        int64_t{0})
        ->Unit(benchmark::kMicrosecond);
  }
  // The portable targets run the scalar definition.
  for (int64_t t : hwy::SupportedAndGeneratedTargets()) {
    if (t == HWY_EMU128 || t == HWY_SCALAR) continue;
    benchmark::RegisterBenchmark(
        (std::string("range/fast-") + hwy::TargetName(t) + "/1-thread/65536").c_str(),
        RangeOneThread, Plasma::Path::kFast, t)
        ->Unit(benchmark::kMicrosecond);
  }
  for (bool tabled : {false, true}) {
    benchmark::RegisterBenchmark(
        (std::string("palette/") + (tabled ? "table" : "generator") + "/1-thread/65536").c_str(),
        PaletteStage, tabled)
        ->Unit(benchmark::kMicrosecond);
  }
  for (Plasma::Path path : {Plasma::Path::kScalar, Plasma::Path::kFast}) {
    for (unsigned threads : {0u, 2u}) {
      for (size_t pixels : {size_t{1000}, size_t{10000}, size_t{100000}, size_t{1000000}}) {
        const std::string name = std::string("frame/") + PathName(path) + "/" +
                                 (threads == 0 ? "machine" : std::to_string(threads)) +
                                 "-threads/" + std::to_string(pixels);
        benchmark::RegisterBenchmark(name.c_str(), WholeFrame, path, threads, pixels)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
