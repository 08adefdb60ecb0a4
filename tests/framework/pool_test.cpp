#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/MultiThreadedMode.h"

#include "tests/support/ExpectThrowMsg.h"

namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kNoSpin{0};
constexpr nanoseconds kSpin = Barrier::kDefaultSpinLimit;

// ThreadSanitizer makes every atomic operation several times slower, and a
// thread's way from one barrier to the next with them: a test that expects
// waits to end within the spin limit grants it that much more.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSanitizerSlowdown = 10;
#else
constexpr int kSanitizerSlowdown = 1;
#endif
#else
constexpr int kSanitizerSlowdown = 1;
#endif

int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

Zone MakeZone(size_t n) {
  Zone zone;
  zone.pixels.resize(n, pixel{});
  return zone;
}

enum class Hook { kModeEnter, kFrameStart, kRange, kFrameEnd, kModeExit };

struct Event {
  Hook hook;
  unsigned time;
  std::thread::id thread;
  std::ptrdiff_t first;  // slice bounds as pixel indexes
  std::ptrdiff_t last;
  unsigned stamp;        // what onFrameRange saw of onFrameStart's write
};

// Records every hook call; counts renders per pixel in color.r; throws from
// a slice when `fail` says so.
class RecordingMode final : public MultiThreadedMode {
 public:
  using MultiThreadedMode::MultiThreadedMode;

  std::vector<Parameter*> GetModeParameters() override { return {}; }

  void onModeEnter(Scene&, Zone& zone) override {
    base = zone.pixels.begin();
    Log({Hook::kModeEnter, 0, std::this_thread::get_id(), 0, 0, 0});
  }
  void onFrameStart(unsigned time) override {
    // A plain write: the pool must publish it to every slice of the frame.
    stamp = time ^ 0x5A5A5A5Au;
    // Ids are taken while the workers run: a joined handle has none.
    if (workerIds.empty()) {
      for (const std::thread& t : threads) workerIds.push_back(t.get_id());
    }
    Log({Hook::kFrameStart, time, std::this_thread::get_id(), 0, 0, 0});
  }
  void onFrameRange(PixelIterator first, PixelIterator last, unsigned time) override {
    for (PixelIterator it = first; it != last; ++it) ++it->color.r;
    Log({Hook::kRange, time, std::this_thread::get_id(), first - base, last - base, stamp});
    if (fail) fail(first - base, time);
  }
  void onFrameEnd(unsigned time) override {
    Log({Hook::kFrameEnd, time, std::this_thread::get_id(), 0, 0, 0});
  }
  void onModeExit() override {
    workersEndedAtModeExit = std::none_of(threads.begin(), threads.end(),
                                          [](const std::thread& t) { return t.joinable(); });
    Log({Hook::kModeExit, 0, std::this_thread::get_id(), 0, 0, 0});
  }

  std::vector<Event> TakeEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    std::vector<Event> taken;
    taken.swap(events);
    return taken;
  }
  size_t StartedWorkers() const { return threads.size(); }
  std::thread::id WorkerId(size_t k) const { return workerIds.at(k); }

  // Called at the end of every slice with the slice's first pixel index.
  std::function<void(std::ptrdiff_t first, unsigned time)> fail;
  bool workersEndedAtModeExit = false;

 private:
  void Log(const Event& event) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.push_back(event);
  }

  PixelIterator base{};
  unsigned stamp = 0;
  std::vector<std::thread::id> workerIds;
  std::mutex eventsMutex;
  std::vector<Event> events;
};

unsigned StampOf(unsigned time) { return time ^ 0x5A5A5A5Au; }

// Checks one frame's events: onFrameStart first, then one slice per thread,
// each on its own thread with the frame's time and stamp, then onFrameEnd.
// The slices must be those onEnter fixed: worker k renders
// [k * chunk, (k + 1) * chunk) and the host's thread the rest.
void ExpectFrame(const std::vector<Event>& events, size_t& at, const RecordingMode& mode,
                 size_t n, unsigned time, bool ended) {
  const unsigned count = mode.ThreadCount();
  const size_t chunk = n / count;
  ASSERT_LE(at + 1 + count + (ended ? 1 : 0), events.size());
  EXPECT_EQ(events[at].hook, Hook::kFrameStart);
  EXPECT_EQ(events[at].time, time);
  ++at;
  std::set<std::thread::id> seen;
  for (unsigned i = 0; i < count; ++i, ++at) {
    const Event& e = events[at];
    ASSERT_EQ(e.hook, Hook::kRange);
    EXPECT_EQ(e.time, time);
    EXPECT_EQ(e.stamp, StampOf(time));
    EXPECT_TRUE(seen.insert(e.thread).second) << "two slices on one thread";
    size_t k = count - 1;  // the host's slice unless a worker rendered it
    for (size_t w = 0; w < mode.StartedWorkers(); ++w) {
      if (mode.WorkerId(w) == e.thread) k = w;
    }
    if (k == count - 1) {
      EXPECT_EQ(e.thread, std::this_thread::get_id());
      EXPECT_EQ(e.first, static_cast<std::ptrdiff_t>(k * chunk));
      EXPECT_EQ(e.last, static_cast<std::ptrdiff_t>(n));
    } else {
      EXPECT_EQ(e.first, static_cast<std::ptrdiff_t>(k * chunk));
      EXPECT_EQ(e.last, static_cast<std::ptrdiff_t>((k + 1) * chunk));
    }
  }
  if (ended) {
    EXPECT_EQ(events[at].hook, Hook::kFrameEnd);
    EXPECT_EQ(events[at].time, time);
    ++at;
  }
}

void ExpectRenderedTimes(const Zone& zone, unsigned times) {
  for (size_t i = 0; i < zone.pixels.size(); ++i) {
    ASSERT_EQ(zone.pixels[i].color.r, times) << "pixel " << i;
  }
}

TEST(PoolThreads, CountComesFromHardwareOrIsChosen) {
  const unsigned hardware = std::thread::hardware_concurrency();
  EXPECT_EQ(RecordingMode().ThreadCount(), hardware == 0 ? 1u : hardware);
  EXPECT_EQ(RecordingMode(0).ThreadCount(), 1u);
  EXPECT_EQ(RecordingMode(5).ThreadCount(), 5u);
  EXPECT_EQ(RecordingMode(5, kNoSpin).ThreadCount(), 5u);
}

TEST(PoolFrames, EveryPixelOnceOnItsFixedSliceWithTheFramesTime) {
  // Fewer pixels than threads, an empty zone, exact and ragged splits.
  const unsigned threadCounts[] = {0, 1, 2, 3, 16};
  const size_t pixelCounts[] = {0, 1, 2, 10, 16, 17, 1003};
  const unsigned times[] = {0u, 1234u, 0xFFFFFFFFu};
  for (nanoseconds spin : {kSpin, kNoSpin}) {
    for (unsigned threadCount : threadCounts) {
      for (size_t n : pixelCounts) {
        SCOPED_TRACE("threads " + std::to_string(threadCount) + ", pixels " + std::to_string(n) +
                     ", spin " + std::to_string(spin.count()));
        Zone zone = MakeZone(n);
        Scene scene;
        RecordingMode mode(threadCount, spin);
        mode.onEnter(scene, zone);
        for (unsigned time : times) mode.onFrame(zone, time);
        mode.onExit();

        ExpectRenderedTimes(zone, 3);
        EXPECT_TRUE(mode.workersEndedAtModeExit);
        EXPECT_EQ(mode.StartedWorkers(), mode.ThreadCount() - 1);
        const std::vector<Event> events = mode.TakeEvents();
        size_t at = 0;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[at++].hook, Hook::kModeEnter);
        for (unsigned time : times) ExpectFrame(events, at, mode, n, time, true);
        ASSERT_EQ(at + 1, events.size());
        EXPECT_EQ(events[at].hook, Hook::kModeExit);
      }
    }
  }
}

TEST(PoolFrames, TenPixelsOnFourThreads) {
  Zone zone = MakeZone(10);
  Scene scene;
  RecordingMode mode(4);
  mode.onEnter(scene, zone);
  mode.onFrame(zone, 7);
  mode.onExit();
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> workerSlices(3);
  std::pair<std::ptrdiff_t, std::ptrdiff_t> hostSlice{-1, -1};
  for (const Event& e : mode.TakeEvents()) {
    if (e.hook != Hook::kRange) continue;
    if (e.thread == std::this_thread::get_id()) hostSlice = {e.first, e.last};
    for (size_t k = 0; k < 3; ++k) {
      if (e.thread == mode.WorkerId(k)) workerSlices[k] = {e.first, e.last};
    }
  }
  using Slice = std::pair<std::ptrdiff_t, std::ptrdiff_t>;
  EXPECT_EQ(workerSlices, (std::vector<Slice>{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_EQ(hostSlice, (Slice{6, 10}));
}

// A failing slice: which slices throw, and what the host must see.
TEST(PoolFailures, SliceExceptionReachesHostAfterTheFrameAndNextFrameWorks) {
  struct Case {
    const char* name;
    std::function<bool(std::ptrdiff_t first)> throws;  // on 40 pixels, 4 threads: 0, 10, 20, 30
  };
  const Case cases[] = {
      {"first worker", [](std::ptrdiff_t first) { return first == 0; }},
      {"last worker", [](std::ptrdiff_t first) { return first == 20; }},
      {"host's thread", [](std::ptrdiff_t first) { return first == 30; }},
      {"every thread", [](std::ptrdiff_t) { return true; }},
  };
  for (const Case& c : cases) {
    for (nanoseconds spin : {kSpin, kNoSpin}) {
      SCOPED_TRACE(std::string(c.name) + ", spin " + std::to_string(spin.count()));
      Zone zone = MakeZone(40);
      Scene scene;
      RecordingMode mode(4, spin);
      mode.fail = [&c](std::ptrdiff_t first, unsigned time) {
        if (time == 2 && c.throws(first)) {
          throw std::runtime_error("slice " + std::to_string(first) + " failed");
        }
      };
      mode.onEnter(scene, zone);
      mode.onFrame(zone, 1);
      std::string caught;
      try {
        mode.onFrame(zone, 2);
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      // The frame still finished everywhere before onFrame left.
      ExpectRenderedTimes(zone, 2);
      ASSERT_EQ(caught.rfind("slice ", 0), 0u) << caught;
      EXPECT_TRUE(c.throws(std::stoi(caught.substr(6)))) << caught;
      mode.onFrame(zone, 3);
      mode.onExit();
      ExpectRenderedTimes(zone, 3);

      const std::vector<Event> events = mode.TakeEvents();
      size_t at = 1;
      ExpectFrame(events, at, mode, 40, 1, true);
      ExpectFrame(events, at, mode, 40, 2, false);  // no onFrameEnd for the failed frame
      ExpectFrame(events, at, mode, 40, 3, true);
    }
  }
}

TEST(PoolFailures, AnyThrownValueIsPassedOn) {
  Zone zone = MakeZone(8);
  Scene scene;
  RecordingMode mode(4);
  mode.fail = [](std::ptrdiff_t first, unsigned time) {
    if (time == 1 && first == 2) throw 42;
  };
  mode.onEnter(scene, zone);
  EXPECT_THROW(mode.onFrame(zone, 1), int);
  mode.onFrame(zone, 2);
  mode.onExit();
  ExpectRenderedTimes(zone, 2);
}

TEST(PoolLifecycle, MisuseIsRefusedInsteadOfHanging) {
  Zone zone = MakeZone(8);
  Scene scene;
  RecordingMode mode(4);
  EXPECT_THROW_MSG(mode.onFrame(zone, 1), std::logic_error,
                   "onFrame called outside onEnter and onExit");
  mode.onEnter(scene, zone);
  EXPECT_THROW_MSG(mode.onEnter(scene, zone), std::logic_error, "onEnter called more than once");
  EXPECT_EQ(mode.StartedWorkers(), 3u);
  mode.onFrame(zone, 2);
  mode.onExit();
  EXPECT_THROW_MSG(mode.onFrame(zone, 3), std::logic_error,
                   "onFrame called outside onEnter and onExit");
  ExpectRenderedTimes(zone, 1);
}

TEST(PoolLifecycle, ExitWithoutEnterStillCallsModeExit) {
  RecordingMode mode(4);
  mode.onExit();
  const std::vector<Event> events = mode.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].hook, Hook::kModeExit);
  EXPECT_EQ(mode.StartedWorkers(), 0u);
}

// A pool whose workers are not joined when it is destroyed terminates the
// process (a joinable std::thread is destroyed), so returning is the check.
TEST(PoolLifecycle, DestroyedWithoutExitStopsItsWorkers) {
  for (nanoseconds spin : {kSpin, kNoSpin}) {
    for (unsigned threadCount : {2u, 16u}) {
      for (unsigned frames : {0u, 1u, 3u}) {
        Zone zone = MakeZone(33);
        Scene scene;
        auto mode = std::make_unique<RecordingMode>(threadCount, spin);
        mode->onEnter(scene, zone);
        for (unsigned f = 0; f < frames; ++f) mode->onFrame(zone, f);
        mode.reset();
        ExpectRenderedTimes(zone, frames);
      }
    }
  }
}

// Exit right after a frame or right after enter catches workers anywhere
// between the end barrier and the start barrier, awake or asleep.
TEST(PoolLifecycle, HundredsOfCyclesEndEveryWorker) {
  const unsigned threadCounts[] = {1, 2, 3, 4, 8, 16};
  for (unsigned cycle = 0; cycle < 360; ++cycle) {
    const unsigned threadCount = threadCounts[cycle % 6];
    const nanoseconds spin = (cycle / 6) % 2 == 0 ? kSpin : kNoSpin;
    const unsigned frames = (cycle / 12) % 3;
    const size_t n = cycle % 23;
    Zone zone = MakeZone(n);
    Scene scene;
    auto mode = std::make_unique<RecordingMode>(threadCount, spin);
    mode->onEnter(scene, zone);
    for (unsigned f = 0; f < frames; ++f) mode->onFrame(zone, f);
    if (cycle % 7 != 6) {
      mode->onExit();
      ASSERT_TRUE(mode->workersEndedAtModeExit) << "cycle " << cycle;
    }
    mode.reset();
    ExpectRenderedTimes(zone, frames);
  }
}

// Runs in a child process: big default stacks under a tight address-space
// limit let the first few workers start (three, fewer where a sanitizer maps
// memory per thread) and make the next one fail.
void StartWithTooLittleAddressSpace() {
  constexpr size_t kStack = size_t{256} << 20;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStack) != 0 ||
      pthread_setattr_default_np(&attr) != 0) {
    std::fprintf(stderr, "cannot set the default stack size\n");
    std::exit(1);
  }
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::exit(1);
  std::fclose(statm);
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kStack * 7 / 2;
  const rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) std::exit(1);

  Zone zone = MakeZone(16);
  Scene scene;
  RecordingMode mode(8, kNoSpin);
  try {
    mode.onEnter(scene, zone);
    std::fprintf(stderr, "onEnter did not fail\n");
    std::exit(2);
  } catch (const std::system_error&) {
  }
  const size_t started = mode.StartedWorkers();
  if (started == 0 || started >= 7) std::exit(3);
  try {
    mode.onFrame(zone, 1);
    std::exit(4);
  } catch (const std::logic_error&) {
  }
  mode.onExit();
  if (!mode.workersEndedAtModeExit) std::exit(5);
  std::fprintf(stderr, "started %zu\n", started);
  std::exit(0);
}

TEST(PoolLifecycle, WorkerThatCannotStartFailsEnterAndExitJoinsTheOthers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithTooLittleAddressSpace(), testing::ExitedWithCode(0), "started [1-6]");
}

// Runs in a child process restricted to `cores` cores: fewer spinners than
// cores, and a pool of more threads than cores still renders every frame.
void RenderOnFewCores(int cores) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::exit(1);
  cpu_set_t few;
  CPU_ZERO(&few);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &few);
      ++taken;
    }
  }
  if (sched_setaffinity(0, sizeof few, &few) != 0) std::exit(1);
  if (Barrier(8).SpinnerCap() != cores - 1) std::exit(2);
  Zone zone = MakeZone(100);
  Scene scene;
  RecordingMode mode(8);
  mode.onEnter(scene, zone);
  for (unsigned f = 0; f < 50; ++f) mode.onFrame(zone, f);
  mode.onExit();
  for (const pixel& p : zone.pixels) {
    if (p.color.r != 50) std::exit(3);
  }
  std::fprintf(stderr, "rendered\n");
  std::exit(0);
}

// An empty mode that tells how many barrier waits so far ended asleep, and
// when its last frame's slices started and ended (on the host's thread,
// right before the start barrier and right after the end barrier).
class SleepCountingMode final : public MultiThreadedMode {
 public:
  using Clock = std::chrono::steady_clock;
  using MultiThreadedMode::MultiThreadedMode;
  std::vector<Parameter*> GetModeParameters() override { return {}; }
  void onFrameStart(unsigned) override { started = Clock::now(); }
  void onFrameRange(PixelIterator, PixelIterator, unsigned) override {}
  void onFrameEnd(unsigned) override { ended = Clock::now(); }
  uint64_t Sleeps() const { return startBarrier.Sleeps() + endBarrier.Sleeps(); }

  Clock::time_point started;
  Clock::time_point ended;
};

// What became of the frames after a disturbance: the barrier waits that
// ended asleep in each frame that counts, and how many were left out.
struct AfterDisturbance {
  std::vector<int> sleepers;
  int leftOut = 0;
};

// Renders frames back to back while a busy thread takes one core for
// `busyFor`, then until `calmInARow` counted frames in a row are calm (no
// wait ended asleep since the frame before), at most `counted` counted
// frames and 100 in all. A frame does not count when its slices or the
// previous frame's took longer than half the time the workers wait for each
// other, or when the host's thread took longer than half the spin limit
// from the end of one frame to the start of the next, then or in the 8
// frames before (the barriers go by the last 8 gaps): the machine (it is
// shared) then took a core from the pool, and a thread that waited that
// long slept for good reason.
AfterDisturbance SleepersAfterACoreWasTaken(SleepCountingMode& mode, Zone& zone,
                                            std::chrono::milliseconds busyFor, int counted,
                                            int calmInARow, nanoseconds spin) {
  using Clock = SleepCountingMode::Clock;
  unsigned time = 0;
  std::thread busy([busyFor] {
    const auto until = Clock::now() + busyFor;
    while (Clock::now() < until) {
    }
  });
  // Frames since the host's thread last took long from one to the next.
  int sinceLongGap = 100;
  const auto onFrame = [&] {
    const Clock::time_point lastEnded = mode.ended;
    mode.onFrame(zone, time++);
    sinceLongGap = mode.started - lastEnded > spin / 2 ? 0 : sinceLongGap + 1;
  };
  const auto until = Clock::now() + busyFor;
  while (Clock::now() < until) onFrame();
  busy.join();

  AfterDisturbance after;
  int calm = 0;
  uint64_t previous = mode.Sleeps();
  const nanoseconds longFrame = Barrier::kPeerSpins * spin / 2;
  Clock::duration lastFrame = mode.ended - mode.started;
  for (int f = 0; f < 100 && static_cast<int>(after.sleepers.size()) < counted &&
                  calm < calmInARow;
       ++f) {
    onFrame();
    const uint64_t now = mode.Sleeps();
    const int slept = static_cast<int>(now - previous);
    previous = now;
    const Clock::duration frame = mode.ended - mode.started;
    const bool heldUp = frame > longFrame || lastFrame > longFrame || sinceLongGap <= 8;
    lastFrame = frame;
    if (heldUp) {
      ++after.leftOut;
      continue;
    }
    after.sleepers.push_back(slept);
    calm = slept == 0 ? calm + 1 : 0;
  }
  return after;
}

// Frames back to back, one core taken by a busy thread for a while, then
// back to back again: within a few frames the pool is back to calm frames
// (a few in a row, so a lucky frame does not count), however long the
// waits took meanwhile; after every one of three such disturbances, since
// a pool that can get stuck also gets out again now and then.
TEST(PoolThreads, BackToSpinningWithinAFewFramesAfterACoreWasTaken) {
  constexpr int kFewFrames = 10;
  constexpr int kCalmInARow = 3;
  const nanoseconds spin = kSanitizerSlowdown * kSpin;
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  SleepCountingMode mode(threads, spin);
  Zone zone;
  Scene scene;
  mode.onEnter(scene, zone);
  for (unsigned f = 0; f < 50; ++f) mode.onFrame(zone, f);
  std::vector<AfterDisturbance> disturbances;
  int recovered = 0;
  int undecided = 0;
  for (int d = 0; d < 3; ++d) {
    disturbances.push_back(SleepersAfterACoreWasTaken(mode, zone, std::chrono::milliseconds(50),
                                                      kFewFrames, kCalmInARow, spin));
    const std::vector<int>& sleepers = disturbances.back().sleepers;
    const auto lastSleep =
        std::find_if(sleepers.rbegin(), sleepers.rend(), [](int n) { return n > 0; });
    if (lastSleep - sleepers.rbegin() >= kCalmInARow) {
      ++recovered;
    } else if (static_cast<int>(sleepers.size()) < kFewFrames) {
      ++undecided;
    }
  }
  mode.onExit();
  if (undecided > 0 && recovered + undecided == 3) {
    GTEST_SKIP() << "the machine held the pool up in nearly every frame";
  }
  std::string seen;
  for (const AfterDisturbance& a : disturbances) {
    seen += testing::PrintToString(a.sleepers) + " (" + std::to_string(a.leftOut) + " left out) ";
  }
  EXPECT_EQ(recovered, 3) << "waits that ended asleep before each counted frame once the core "
                             "was free: "
                          << seen;
}

TEST(PoolThreads, FewerCoresThanThreadsSpinsLessAndStillRenders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int cores : {1, 2}) {
    if (cores > AllowedCores()) continue;
    EXPECT_EXIT(RenderOnFewCores(cores), testing::ExitedWithCode(0), "rendered")
        << cores << " cores";
  }
}

}  // namespace
