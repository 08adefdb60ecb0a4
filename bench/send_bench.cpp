// What an output to lights costs per frame before its bytes reach the
// network, on a zone of 10,000 lights: the colour correction alone, the
// power limit on a frame under its budget (one pass adding the bytes) and
// over it (a second pass scaling them), the correction's table for a new
// level, and the whole of it as an output does it, at a steady level and at
// one that changes every frame (a fade).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "host/send/ColorCorrection.h"
#include "host/send/OutputCorrection.h"
#include "host/send/PowerLimit.h"

namespace {

using namespace host::send;

constexpr std::size_t kLights = 10000;

std::vector<pixel> Frame() {
  std::vector<pixel> pixels(kLights);
  for (std::size_t i = 0; i < kLights; ++i) {
    pixels[i].color = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13 + 50), static_cast<uint8_t>(i / 40)};
  }
  return pixels;
}

const ColorCorrection& Correction() {
  static const ColorCorrection correction({0.8, 2.2, ColorOrder::kGrb});
  return correction;
}

void Counters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["lights"] = kLights;
}

void BM_Correction(benchmark::State& state) {
  const std::vector<pixel> pixels = Frame();
  std::vector<uint8_t> wire;
  for (auto _ : state) {
    Correction().Apply(pixels, wire);
    benchmark::DoNotOptimize(wire.data());
  }
  Counters(state);
}
BENCHMARK(BM_Correction);

// Arg: the budget in amperes. The frame draws about 160 A (10 of them
// idle), so 200 is under it and 100 over; over it, each frame is first restored (a copy of 30 kB,
// timed with it), as scaling works in place.
void BM_PowerLimit(benchmark::State& state) {
  std::vector<uint8_t> wire;
  Correction().Apply(Frame(), wire);
  const std::vector<uint8_t> frame = wire;
  PowerLimit limit({static_cast<double>(state.range(0)), 20, 1}, kLights);
  host::SteadyClock::time_point at{};
  const bool over = limit.Milliamps(std::accumulate(frame.begin(), frame.end(), uint64_t{0})) > 1000.0 * state.range(0);
  for (auto _ : state) {
    if (over) std::copy(frame.begin(), frame.end(), wire.begin());
    benchmark::DoNotOptimize(limit.Apply(wire, at));
    at += std::chrono::milliseconds(25);
  }
  state.counters["limited"] = static_cast<double>(limit.State().limited) / static_cast<double>(state.iterations());
  Counters(state);
}
BENCHMARK(BM_PowerLimit)->Arg(200)->Arg(100);

// The table for a new level, as a fade makes one every frame.
void BM_NewLevel(benchmark::State& state) {
  uint64_t n = 0;
  for (auto _ : state) {
    const ColorCorrection dimmed = Correction().WithBrightness(static_cast<double>(++n % 1000) / 1000.0);
    benchmark::DoNotOptimize(dimmed.Level(200));
  }
}
BENCHMARK(BM_NewLevel);

// Arg 0: a steady level; 1: a fade, a new level every frame.
void BM_OutputCorrection(benchmark::State& state) {
  const std::vector<pixel> pixels = Frame();
  OutputCorrection correction(Correction(), PowerSettings{100, 20, 1}, kLights);
  std::vector<uint8_t> wire;
  OutputFrame frame;
  frame.pixels = &pixels;
  frame.level = 0.9;
  uint64_t n = 0;
  for (auto _ : state) {
    if (state.range(0) == 1) frame.level = 0.5 + static_cast<double>(++n % 1000) / 2000.0;
    frame.at += std::chrono::milliseconds(25);
    benchmark::DoNotOptimize(correction.Apply(frame, wire));
  }
  Counters(state);
}
BENCHMARK(BM_OutputCorrection)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
