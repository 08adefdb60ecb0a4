// PLACEHOLDER: the frame worker pool. The full implementation (all inline)
// replaces this declaration.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Mode.h"

class Barrier {
 public:
  explicit Barrier(uint32_t expected);
  void arriveAndWait();

  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<bool> released{false};
  std::atomic<int32_t> arrived{0};
  const uint32_t expected;
};

class MultiThreadedMode : public Mode {
 public:
  using PixelIterator = std::vector<pixel>::iterator;

  // Renders with std::thread::hardware_concurrency() threads (1 when the
  // platform reports 0).
  MultiThreadedMode();
  // Renders with exactly `threadCount` threads (0 is taken as 1): for tests
  // and benchmarks.
  explicit MultiThreadedMode(unsigned threadCount);
  ~MultiThreadedMode() override;

  void onEnter(Scene& scene, Zone& zone) override;
  void onExit() override;
  void onFrame(Zone& zone, unsigned time) override;

  virtual void onModeEnter(Scene& scene, Zone& zone) {}
  virtual void onFrameStart(unsigned time) {}
  virtual void onFrameRange(PixelIterator first, PixelIterator last, unsigned time) = 0;
  virtual void onFrameEnd(unsigned time) {}
  virtual void onModeExit() {}

  unsigned ThreadCount() const { return threadCount; }

 protected:
  Barrier startBarrier;
  Barrier endBarrier;
  PixelIterator ownFirst{};
  PixelIterator ownLast{};
  std::deque<std::thread> threads;
  std::atomic<uint32_t> frameTime;
  std::atomic<bool> stopRequested{false};
  uint32_t threadCount;
};
