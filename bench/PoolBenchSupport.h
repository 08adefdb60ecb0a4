// What the pool's benchmarks share: a mode that renders nothing (only the
// pool's own cost remains), a zone of lights with the mode that renders it,
// the thread count a benchmark argument names, and the process's CPU time.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "framework/MultiThreadedMode.h"
#include "plasma/Plasma.h"

namespace pool_bench {

class EmptyMode final : public MultiThreadedMode {
 public:
  using MultiThreadedMode::MultiThreadedMode;
  std::vector<Parameter*> GetModeParameters() override { return {}; }
  void onFrameRange(PixelIterator, PixelIterator, unsigned) override {}
};

// 0 names the machine's threads, as a loaded mode uses.
inline unsigned Threads(int64_t arg) {
  if (arg > 0) return static_cast<unsigned>(arg);
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1u : machine;
}

class NullController : public ParametersController {
 public:
  void ParametersChanged() override {}
};

// A wall of lights 25 mm apart, the plasma's usual scale.
inline Zone MakeWall(size_t n) {
  Zone zone;
  zone.pixels.resize(n);
  size_t side = 1;
  while (side * side < n) ++side;
  for (size_t i = 0; i < n; ++i) {
    pixel& p = zone.pixels[i];
    p.x = static_cast<float>(i % side) * 25.0f;
    p.y = static_cast<float>(i / side) * 25.0f;
    p.z = 0.0f;
  }
  return zone;
}

// A zone of `lights` and the mode that renders it on `threads` threads: an
// empty zone runs EmptyMode, so only the pool is measured; any other the
// plasma.
struct ZoneUnderTest {
  ZoneUnderTest(size_t lights, unsigned threads) : zone(MakeWall(lights)) {
    if (lights == 0) {
      mode = std::make_unique<EmptyMode>(threads);
    } else {
      mode = std::make_unique<Plasma>(controller, threads);
    }
  }

  NullController controller;
  Zone zone;
  Scene scene;
  std::unique_ptr<MultiThreadedMode> mode;
};

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace pool_bench
