// What the pool's benchmarks share: a mode that renders nothing (only the
// pool's own cost remains), the thread count a benchmark argument names, and
// the process's CPU time.
#pragma once

#include <time.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "framework/MultiThreadedMode.h"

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

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace pool_bench
