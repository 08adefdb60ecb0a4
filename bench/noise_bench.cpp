// Cost of one noise evaluation: the scalar reference against the batch
// path on every instruction set compiled in that this processor runs, on
// points that move smoothly (neighbouring pixels: predictable branches for
// the scalar code), on points as close as the plasma's neighbouring pixels
// at its default scale (most blocks of lanes share a cell) and on scattered
// points (unpredictable branches, no shared cells).
#include <benchmark/benchmark.h>

#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "noise/Noise.h"

namespace {

constexpr size_t kPoints = 4096;  // fits in L1 with the output

struct Points {
  std::vector<float> x, y, z;
};

Points Smooth() {
  Points p;
  for (size_t i = 0; i < kPoints; ++i) {
    p.x.push_back(0.0625f * static_cast<float>(i % 64) + 0.3f);
    p.y.push_back(0.0625f * static_cast<float>(i / 64) - 1.7f);
    p.z.push_back(2.25f);
  }
  return p;
}

// 25 units apart at scale 0.2, the plasma's 0.0125 between pixels.
Points Dense() {
  Points p;
  for (size_t i = 0; i < kPoints; ++i) {
    p.x.push_back(0.0125f * static_cast<float>(i % 64) + 0.3f);
    p.y.push_back(0.0125f * static_cast<float>(i / 64) - 1.7f);
    p.z.push_back(2.25f);
  }
  return p;
}

Points Scattered() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> u(-200.0f, 200.0f);
  Points p;
  for (size_t i = 0; i < kPoints; ++i) {
    p.x.push_back(u(rng));
    p.y.push_back(u(rng));
    p.z.push_back(u(rng));
  }
  return p;
}

void SetCounters(benchmark::State& state) {
  const double evals = static_cast<double>(kPoints) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(evals));
  state.counters["ns_per_eval"] =
      benchmark::Counter(evals * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Scalar(benchmark::State& state, const Points& p) {
  std::vector<float> out(kPoints);
  for (auto _ : state) {
    for (size_t i = 0; i < kPoints; ++i) out[i] = ofNoise(p.x[i], p.y[i], p.z[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

void Batch(benchmark::State& state, const Points& p, int64_t target) {
  hwy::SetSupportedTargetsForTest(target);
  std::vector<float> out(kPoints);
  for (auto _ : state) {
    ofNoiseBatch(p.x.data(), p.y.data(), p.z.data(), out.data(), kPoints);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  hwy::SetSupportedTargetsForTest(0);
  SetCounters(state);
}

}  // namespace

int main(int argc, char** argv) {
  static const Points smooth = Smooth();
  static const Points dense = Dense();
  static const Points scattered = Scattered();
  const std::pair<const char*, const Points*> sets[] = {
      {"smooth", &smooth}, {"dense", &dense}, {"scattered", &scattered}};
  for (const auto& [name, points] : sets) {
    benchmark::RegisterBenchmark((std::string("Noise/") + name + "/scalar").c_str(), Scalar,
                                 *points);
    for (int64_t t : hwy::SupportedAndGeneratedTargets())
      benchmark::RegisterBenchmark(
          (std::string("Noise/") + name + "/batch_" + hwy::TargetName(t)).c_str(), Batch, *points,
          t);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
