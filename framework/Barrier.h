// A reusable rendezvous for a fixed number of threads, tuned for a frame
// loop: threads that meet again within microseconds spin, threads that meet
// once per paced frame sleep at once, and sleepers are woken by one call.
//
// Memory ordering: a thread's writes before it arrives (arriveAndWait or
// Arrive) happen before every return from arriveAndWait in that round.
// (The arrivals form one release sequence on `arrived`, acquired by the last
// arriver, which publishes the round by storing `generation`; every waiter
// acquires that store however it waited, so ThreadSanitizer sees the edge
// through the futex too.) A thread let go by Release gets no such guarantee.
//
// [thread-safe] every operation. Release opens the barrier for good: every
// waiter leaves and every later arrival passes at once (the pool's shutdown).
//
// Whether a waiter spins: only while most of the last 8 waits were within
// the spin limit; otherwise it sleeps at once. A wait is from a round's
// first waiter's arrival to its last arrival (a thread that only Arrives
// waits for nothing), or, once the owner tells it (ExpectWaits), what the
// owner says: the pool tells both its barriers the gap its host leaves
// between frames, so a pool paced at 60 fps sleeps at once and frames
// rendered back to back meet on the spin, however long the rounds took.
//
// How long it spins: while the threads still to come are at their share of
// the work (or were just woken to do it), up to kPeerSpins times the spin
// limit; while the one still to come is the owner, which comes when it
// likes (LastArrival::kOwner, the pool's host at the start of a frame), the
// spin limit from the moment it is the only one left. On a virtual machine
// one wake-up takes about as long as the spin limit (40-80 us; waking 14
// sleepers takes the waker 150 us), so a limit counted from each waiter's
// own arrival let the first threads of a frame in which some had slept give
// up and sleep as well, and every later frame did the same. The spin pauses
// the core; past its first 2 us it also yields it between looks at the
// clock, since on a busy machine the thread still to arrive may be waiting
// for this core. When the process has fewer cores than the barrier has
// threads (sched_getaffinity), at most one fewer threads than cores spin at
// once in the whole process; the other waiters yield at every look instead
// of pausing (on 2 cores with 15 threads that is about twice as fast as
// sleeping at once).
//
// Sleeping: on Linux a futex on `generation` (FUTEX_WAKE of everyone in one
// call by the last arriver, and only when someone sleeps); elsewhere, or when
// asked, `cv` with `mutex`. A failure to lock the mutex throws
// std::system_error (not expected on a correctly constructed std::mutex).
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class Barrier {
 public:
  static constexpr std::chrono::nanoseconds kDefaultSpinLimit = std::chrono::microseconds(50);
  // How many spin limits a waiter spins at most while more than one thread
  // of its round is still to come.
  static constexpr int kPeerSpins = 20;

  // The unprefixed spellings are the names modes written before the house
  // naming used; they still compile, with a deprecation warning.
  enum class SleepMethod {
    kFutex,
    kConditionVariable,
    Futex [[deprecated("use SleepMethod::kFutex")]] = kFutex,
    ConditionVariable [[deprecated("use SleepMethod::kConditionVariable")]] = kConditionVariable,
  };
  // Who the last thread of a round is, when one is left: the owner, which
  // paces the rounds (its wait is bounded by the spin limit), or a peer at
  // its share of the work (as long as the threads before it).
  enum class LastArrival { kOwner, kPeer };

  // kFutex is taken as kConditionVariable where the platform has none.
  explicit Barrier(uint32_t expectedThreads,
                   std::chrono::nanoseconds spinLimitPerWait = kDefaultSpinLimit,
                   SleepMethod sleepMethod = SleepMethod::kFutex,
                   LastArrival lastArrival = LastArrival::kOwner);
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  // Returns once `expected` threads have arrived in the current round.
  void arriveAndWait();
  // Counts this thread into the current round without waiting for it to end.
  void Arrive();
  void Release();

  // Narrow views for tests and diagnostics.
  uint32_t Arrived() const { return static_cast<uint32_t>(arrived.load()); }
  bool Released() const { return released.load(); }
  uint32_t Expected() const { return expected; }
  // Tells the barrier that waiters now wait about `typical`; from then on
  // what it is told replaces what its rounds took.
  void ExpectWaits(std::chrono::nanoseconds typical);
  // The spin limit a waiter arriving now would spin by (zero: it sleeps at
  // once).
  std::chrono::nanoseconds SpinBudget() const;
  // How many waits so far ended in a sleep.
  uint64_t Sleeps() const { return sleeps.load(std::memory_order_relaxed); }
  // The most threads of this process that may spin at once in any barrier
  // while a thread of this barrier spins: one fewer than the cores the
  // process could run on when the barrier was built, if that is fewer than
  // the barrier's threads; otherwise no cap (INT32_MAX).
  int SpinnerCap() const { return spinnerCap; }

 private:
  // Counts this thread in (`waits`: it will wait for the round); true for the
  // last arriver, which has ended the round and woken the sleepers.
  bool CountIn(uint32_t round, bool waits);
  // Whether the round ended while this thread spun.
  bool Spin(uint32_t round, std::chrono::nanoseconds budget) const;
  void Sleep(uint32_t round);
  void WakeSleepers();
  // Shifts one wait into the history (by the last arriver or the owner, one
  // at a time).
  void NoteWait(int64_t waitNs);
  static int CapFor(int cores, uint32_t threads);

  std::mutex mutex;
  std::condition_variable cv;
  // Set for good by Release; never cleared.
  std::atomic<bool> released{false};
  // Threads arrived in the current round.
  std::atomic<int32_t> arrived{0};
  const uint32_t expected;

  const std::chrono::nanoseconds spinLimit;
  const bool useFutex;
  const bool lastIsOwner;
  const int spinnerCap;
  // When the round's first waiter arrived (0: none yet); set by it, taken by
  // the last arriver. A rough clock, so relaxed.
  std::atomic<int64_t> roundStartNs{0};
  // The last 8 waits, newest in bit 0: 1 for a wait within the spin limit.
  std::atomic<uint32_t> shortWaits{0xFFu};
  // Whether the owner tells the waits (ExpectWaits) instead of the rounds.
  std::atomic<bool> told{false};
  // Waiters spin on this line while arrivals hit `arrived`: keep them apart.
  // The futex word.
  alignas(64) std::atomic<uint32_t> generation{0};
  std::atomic<int32_t> sleepers{0};
  std::atomic<uint64_t> sleeps{0};
};

// All inline: the pool has no object file of its own.

namespace barrier_detail {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void PauseCore() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// The cores this process may run on (the hardware threads when unknown).
inline int AllowedCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

// Threads of this process spinning in any barrier now.
inline std::atomic<int>& SpinnersNow() {
  static std::atomic<int> count{0};
  return count;
}

#if defined(__linux__)
constexpr bool kHaveFutex = true;
// The kernel compares and sleeps on the word's plain 32 bits.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit atomic");
inline uint32_t* FutexWord(std::atomic<uint32_t>& word) {
  return reinterpret_cast<uint32_t*>(&word);
}
#else
constexpr bool kHaveFutex = false;
#endif

}  // namespace barrier_detail

inline Barrier::Barrier(uint32_t expectedThreads, std::chrono::nanoseconds spinLimitPerWait,
                        SleepMethod sleepMethod, LastArrival lastArrival)
    : expected(expectedThreads),
      spinLimit(spinLimitPerWait),
      useFutex(barrier_detail::kHaveFutex && sleepMethod == SleepMethod::kFutex),
      lastIsOwner(lastArrival == LastArrival::kOwner),
      spinnerCap(CapFor(barrier_detail::AllowedCores(), expectedThreads)) {}

inline int Barrier::CapFor(int cores, uint32_t threads) {
  return static_cast<uint32_t>(cores) < threads ? cores - 1 : INT32_MAX;
}

inline void Barrier::NoteWait(int64_t waitNs) {
  const uint32_t history = shortWaits.load(std::memory_order_relaxed);
  shortWaits.store(((history << 1) | (waitNs <= spinLimit.count() ? 1u : 0u)) & 0xFFu,
                   std::memory_order_relaxed);
}

inline void Barrier::ExpectWaits(std::chrono::nanoseconds typical) {
  told.store(true, std::memory_order_relaxed);
  NoteWait(typical.count());
}

inline std::chrono::nanoseconds Barrier::SpinBudget() const {
  const bool mostlyShort = std::bitset<8>(shortWaits.load(std::memory_order_relaxed)).count() > 4;
  return mostlyShort ? spinLimit : std::chrono::nanoseconds(0);
}

inline bool Barrier::CountIn(uint32_t round, bool waits) {
  const bool timed = !told.load(std::memory_order_relaxed);
  if (waits && timed) {
    // Only the first waiter's arrival counts: one that merely arrives does
    // not wait, so the round's start says nothing about the wait.
    int64_t none = 0;
    roundStartNs.compare_exchange_strong(none, barrier_detail::NowNs(),
                                         std::memory_order_relaxed);
  }
  const int32_t count = arrived.fetch_add(1) + 1;
  if (static_cast<uint32_t>(count) < expected) return false;
  // Before the round is published, so the next round's waiters spin by it.
  if (timed) {
    const int64_t start = roundStartNs.exchange(0, std::memory_order_relaxed);
    NoteWait(start == 0 ? 0 : barrier_detail::NowNs() - start);
  }
  // Reset before publishing: a thread that sees the new round and comes back
  // to this barrier counts from zero.
  arrived.store(0);
  generation.store(round + 1);
  // Either a sleeper's increment is seen here, or the sleeper sees the new
  // round before it sleeps (both sides are sequentially consistent).
  if (sleepers.load() > 0) WakeSleepers();
  return true;
}

inline void Barrier::arriveAndWait() {
  // Read before arriving: the round cannot end without this thread.
  const uint32_t round = generation.load();
  if (CountIn(round, true)) return;
  // An arrival after Release counts too, which no longer matters.
  if (released.load()) return;
  const std::chrono::nanoseconds budget = SpinBudget();
  if (budget.count() > 0 && Spin(round, budget)) return;
  Sleep(round);
}

inline void Barrier::Arrive() { CountIn(generation.load(), false); }

inline void Barrier::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    released.store(true);
    // Spinners and futex sleepers watch only the round counter.
    generation.fetch_add(1);
  }
  WakeSleepers();
}

inline bool Barrier::Spin(uint32_t round, std::chrono::nanoseconds budget) const {
  // How many pauses between two reads of the clock: a clock read costs about
  // as much as a few pauses.
  constexpr int kPausesPerClockRead = 16;
  // A round that ends this soon is caught without a system call; after it
  // the thread still to arrive may be waiting for this core.
  constexpr int64_t kYieldAfterNs = 2000;
  const int64_t start = barrier_detail::NowNs();
  const int64_t longest = start + kPeerSpins * budget.count();
  // Set at the first look that finds the owner the only one left.
  int64_t deadline = INT64_MAX;
  std::atomic<int>& spinners = barrier_detail::SpinnersNow();
  // No core to spare: wait by handing the core to whoever else may run,
  // which on a squeezed machine is cheaper than a sleep and a wake-up.
  const bool yieldOnly = spinners.fetch_add(1, std::memory_order_relaxed) >= spinnerCap;
  if (yieldOnly) spinners.fetch_sub(1, std::memory_order_relaxed);
  const int pauses = yieldOnly ? 1 : kPausesPerClockRead;
  bool ended = false;
  while (!ended) {
    for (int i = 0; i < pauses && !ended; ++i) {
      ended = generation.load() != round;
      if (!yieldOnly) barrier_detail::PauseCore();
    }
    if (ended) break;
    const int64_t now = barrier_detail::NowNs();
    // A count from a round that just ended (reset to 0) sets nothing: the
    // next look finds the round over.
    if (deadline == INT64_MAX && lastIsOwner &&
        static_cast<uint32_t>(arrived.load(std::memory_order_relaxed)) + 1 >= expected) {
      deadline = now + budget.count();
    }
    if (now >= deadline || now >= longest) break;
    if (yieldOnly || now - start >= kYieldAfterNs) std::this_thread::yield();
  }
  if (!yieldOnly) spinners.fetch_sub(1, std::memory_order_relaxed);
  return ended;
}

inline void Barrier::Sleep(uint32_t round) {
  sleeps.fetch_add(1, std::memory_order_relaxed);
  sleepers.fetch_add(1);
#if defined(__linux__)
  if (useFutex) {
    // A wake-up without a new round (a spurious one, or the word changed
    // before the kernel looked) only sends the thread round again.
    while (generation.load() == round) {
      syscall(SYS_futex, barrier_detail::FutexWord(generation), FUTEX_WAIT_PRIVATE, round,
              nullptr, nullptr, 0);
    }
    sleepers.fetch_sub(1);
    return;
  }
#endif
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return generation.load() != round; });
  }
  sleepers.fetch_sub(1);
}

inline void Barrier::WakeSleepers() {
#if defined(__linux__)
  if (useFutex) {
    syscall(SYS_futex, barrier_detail::FutexWord(generation), FUTEX_WAKE_PRIVATE, INT32_MAX,
            nullptr, nullptr, 0);
    return;
  }
#endif
  // Taking the mutex orders this notify after a sleeper's test of the round.
  std::lock_guard<std::mutex> lock(mutex);
  cv.notify_all();
}
