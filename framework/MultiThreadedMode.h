// The frame worker pool: a base class for modes whose per-pixel work is split
// across processor cores (the rendezvous its threads meet at is Barrier.h).
//
// MultiThreadedMode implements onEnter, onFrame and onExit once for every such
// mode. onEnter starts threadCount - 1 worker threads and gives each thread,
// the host's calling thread included, one fixed contiguous slice of the zone's
// pixels (chunk = n / threadCount pixels per worker, the calling thread takes
// the last slice with the remainder). Every onFrame releases all threads at
// once, lets each colour its own slice through onFrameRange, and returns when
// every slice is done. onExit stops and joins the workers. All of it is
// inline: the pool has no object file of its own.
//
// Ownership: the pool owns its thread handles and both barriers. The pixel
// slices point into the host's Zone, which the pool does not own; the host
// keeps the pixel list's storage fixed from onEnter to onExit.
//
// Threads:
//   [main-thread] construction, onEnter, onFrame, onExit, destruction, and the
//     hooks onModeEnter, onFrameStart, onFrameEnd, onModeExit, which run while
//     no slice is being rendered (so they may change what onFrameRange reads).
//   [render-thread] onFrameRange runs on every rendering thread at once, each
//     on its own slice; it may write only its slice's pixels and must not
//     change what the other slices read.
//   [thread-safe] ThreadCount.
//   Everything written before a frame's slices start (onFrameStart included)
//   is visible to every onFrameRange of that frame, and every pixel written by
//   any thread is visible to the host's thread when onFrame returns.
//
// Between frames the workers wait in the start barrier: asleep when the host
// paces its frames, spinning when it renders them back to back (the pool
// tells both barriers the gap the host has been leaving; Barrier.h).
// Only the host's thread waits in the end barrier, so a worker wakes once per
// frame.
//
// Lifecycle: one onEnter and one onExit per object. onExit without onEnter
// still calls onModeExit. A mode destroyed while its workers still run (a
// host that skipped onExit) stops and joins them; onModeExit is not called
// then, because the derived part of the object is already gone.
//
// Errors a caller can catch:
//   onEnter: whatever onModeEnter throws; std::system_error when a worker
//     cannot be started (the workers already started wait until onExit, which
//     must still be called); std::logic_error("onEnter called more than once").
//   onFrame: whatever onFrameStart or onFrameEnd throws; the first exception
//     thrown by any onFrameRange of the frame, rethrown on the host's thread
//     once every thread has finished its slice (onFrameEnd is then skipped and
//     the next frame runs normally); std::logic_error("onFrame called outside
//     onEnter and onExit") before onEnter, after a failed onEnter, after onExit.
//   onExit: whatever onModeExit throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/Barrier.h"
#include "framework/Export.h"
#include "framework/Mode.h"

class PLASMA_API MultiThreadedMode : public Mode {
 public:
  using PixelIterator = std::vector<pixel>::iterator;

  // Renders with std::thread::hardware_concurrency() threads (1 when the
  // platform reports 0).
  MultiThreadedMode() : MultiThreadedMode(std::thread::hardware_concurrency()) {}
  // Renders with exactly `renderThreads` threads (0 is taken as 1), for tests
  // and benchmarks. `barrierSpin` bounds how long a thread spins at a barrier
  // before it sleeps; zero makes the barriers sleep at once.
  explicit MultiThreadedMode(unsigned renderThreads,
                             std::chrono::nanoseconds barrierSpin = Barrier::kDefaultSpinLimit)
      : startBarrier(AtLeastOne(renderThreads), barrierSpin),
        // The host waits there for workers still rendering (or just woken):
        // it spins as long for the last of them as for the others.
        endBarrier(AtLeastOne(renderThreads), barrierSpin, Barrier::SleepMethod::kFutex,
                   Barrier::LastArrival::kPeer),
        threadCount(AtLeastOne(renderThreads)) {}
  MultiThreadedMode(const MultiThreadedMode&) = delete;
  MultiThreadedMode& operator=(const MultiThreadedMode&) = delete;

  // The host must call onExit first. If it did not, the workers are stopped
  // and joined here. They cannot be rendering: each frame ends only after all
  // of them arrived at the end barrier, and a worker calls onFrameRange only
  // after passing the start barrier with the stop flag clear, which can no
  // longer happen. So no worker touches the already destroyed derived part.
  ~MultiThreadedMode() override { StopWorkers(); }

  void onEnter(Scene& scene, Zone& zone) override {
    // The barriers count threadCount threads; a second set of workers would
    // break every frame.
    if (entered) throw std::logic_error("onEnter called more than once");
    entered = true;
    onModeEnter(scene, zone);

    const PixelIterator first = zone.pixels.begin();
    const std::size_t chunk = zone.pixels.size() / threadCount;
    for (uint32_t k = 0; k + 1 < threadCount; ++k) {
      const PixelIterator from = first + static_cast<std::ptrdiff_t>(k * chunk);
      const PixelIterator to = from + static_cast<std::ptrdiff_t>(chunk);
      // On std::system_error no handle is added; those already started wait
      // in the start barrier until onExit.
      threads.emplace_back([this, from, to] { workerLoop(from, to); });
    }
    ownFirst = first + static_cast<std::ptrdiff_t>((threadCount - 1) * chunk);
    ownLast = zone.pixels.end();
    framing = true;
  }

  void onFrame(Zone&, unsigned time) override {
    // Outside a complete onEnter the start barrier would never fill.
    if (!framing) throw std::logic_error("onFrame called outside onEnter and onExit");
    onFrameStart(time);
    frameTime.store(time);
    // What the host left between frames, not how long the barriers' rounds
    // took, tells both barriers whether to spin: a round lasts as long as
    // its slowest thread took to wake, so going by the rounds would let
    // one slow frame make the threads sleep, and so the next one slow.
    if (lastFrameEndNs != 0) {
      const std::chrono::nanoseconds gap(barrier_detail::NowNs() - lastFrameEndNs);
      startBarrier.ExpectWaits(gap);
      endBarrier.ExpectWaits(gap);
    }
    startBarrier.arriveAndWait();
    try {
      onFrameRange(ownFirst, ownLast, time);
    } catch (...) {
      RecordFailure();
    }
    // Always passed, so every slice is done when onFrame leaves, failed or
    // not.
    endBarrier.arriveAndWait();
    lastFrameEndNs = barrier_detail::NowNs();
    if (frameFailed.load()) {
      // Workers touch the failure slot only after the next start barrier.
      std::exception_ptr failure = frameError;
      frameError = nullptr;
      frameFailed.store(false);
      std::rethrow_exception(failure);
    }
    onFrameEnd(time);
  }

  void onExit() override {
    StopWorkers();
    onModeExit();
  }

  // [main-thread] Hooks with empty defaults, in the order the host's calls
  // reach them.
  virtual void onModeEnter(Scene&, Zone&) {}
  virtual void onFrameStart(unsigned) {}
  // Called on every rendering thread once per frame, also for an empty slice.
  virtual void onFrameRange(PixelIterator first, PixelIterator last, unsigned time) = 0;
  virtual void onFrameEnd(unsigned) {}
  virtual void onModeExit() {}

  // [thread-safe] The number of threads that render a frame.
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

 private:
  static uint32_t AtLeastOne(unsigned count) { return count == 0 ? 1u : count; }

  void workerLoop(PixelIterator first, PixelIterator last) {
    for (;;) {
      if (stopRequested.load()) return;
      startBarrier.arriveAndWait();
      // Released for shutdown rather than for a frame.
      if (stopRequested.load()) return;
      try {
        onFrameRange(first, last, frameTime.load());
      } catch (...) {
        RecordFailure();
      }
      // Only the host's thread waits for the end of a frame: a worker goes
      // straight on to wait for the next one, which cannot start before
      // every worker has arrived here. So a worker sleeps (or spins) once
      // per frame, not twice.
      endBarrier.Arrive();
    }
  }

  // The first failure of a frame wins; it is handed to the host's thread,
  // which reads it only after the end barrier.
  void RecordFailure() {
    if (!frameFailed.exchange(true)) frameError = std::current_exception();
  }

  // Idempotent. The stop flag is stored before the barriers are released, so
  // a worker leaving a barrier for shutdown sees it, and one that tested it
  // just before finds the barrier open and does not wait.
  void StopWorkers() {
    stopRequested.store(true);
    startBarrier.Release();
    endBarrier.Release();
    for (std::thread& worker : threads) {
      if (worker.joinable()) worker.join();
    }
    framing = false;
  }

  // Main-thread state: whether onEnter was called, and whether the workers
  // are all started and frames may run.
  bool entered = false;
  bool framing = false;
  // When the last frame's end barrier opened (0: no frame yet).
  int64_t lastFrameEndNs = 0;
  std::atomic<bool> frameFailed{false};
  std::exception_ptr frameError;
};
