// The pool's rendezvous on its own: what a round publishes, arrival without
// waiting, the shutdown release and when a waiter spins, for both ways of
// sleeping.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/Barrier.h"

namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kNoSpin{0};
constexpr nanoseconds kSpin = Barrier::kDefaultSpinLimit;
constexpr Barrier::SleepMethod kSleepMethods[] = {Barrier::SleepMethod::Futex,
                                                  Barrier::SleepMethod::ConditionVariable};

// Reused back to back, every write of a round is
// seen by every thread after it (ThreadSanitizer checks the ordering too).
TEST(PoolBarrier, PublishesEveryWriteOfARound) {
  for (Barrier::SleepMethod sleep : kSleepMethods) {
    for (nanoseconds spin : {kSpin, kNoSpin}) {
      for (uint32_t count : {1u, 2u, 5u}) {
        Barrier barrier(count, spin, sleep);
        std::vector<unsigned> slots(count, 0);
        std::atomic<int> mismatches{0};
        auto body = [&](uint32_t self) {
          for (unsigned round = 1; round <= 200; ++round) {
            slots[self] = round;
            barrier.arriveAndWait();
            for (unsigned seen : slots) {
              if (seen != round) mismatches.fetch_add(1);
            }
            barrier.arriveAndWait();
          }
        };
        std::vector<std::thread> threads;
        for (uint32_t i = 1; i < count; ++i) threads.emplace_back(body, i);
        body(0);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(mismatches.load(), 0) << "threads " << count << ", spin " << spin.count()
                                        << ", sleep " << static_cast<int>(sleep);
      }
    }
  }
}

// The pool's shape: producers Arrive at `done` without waiting and meet the
// collector again at `next`. The collector must see every producer's write
// of the round once it leaves `done`.
TEST(PoolBarrier, ArrivingWithoutWaitingStillPublishes) {
  for (Barrier::SleepMethod sleep : kSleepMethods) {
    for (nanoseconds spin : {kSpin, kNoSpin}) {
      constexpr uint32_t kThreads = 4;
      Barrier done(kThreads, spin, sleep);
      Barrier next(kThreads, spin, sleep);
      std::vector<unsigned> slots(kThreads, 0);
      int mismatches = 0;
      std::vector<std::thread> producers;
      for (uint32_t self = 1; self < kThreads; ++self) {
        producers.emplace_back([&, self] {
          for (unsigned round = 1; round <= 300; ++round) {
            slots[self] = round;
            done.Arrive();
            next.arriveAndWait();
          }
        });
      }
      for (unsigned round = 1; round <= 300; ++round) {
        done.arriveAndWait();
        for (uint32_t k = 1; k < kThreads; ++k) mismatches += slots[k] != round;
        next.arriveAndWait();
      }
      for (std::thread& t : producers) t.join();
      EXPECT_EQ(mismatches, 0) << "spin " << spin.count() << ", sleep " << static_cast<int>(sleep);
    }
  }
}

// Release frees threads that are waiting or about to wait, and every later
// arrival passes at once.
TEST(PoolBarrier, ReleaseFreesWaitersAndLaterArrivals) {
  for (Barrier::SleepMethod sleep : kSleepMethods) {
    for (nanoseconds spin : {kSpin, kNoSpin}) {
      Barrier barrier(4, spin, sleep);
      std::vector<std::thread> threads;
      for (int i = 0; i < 3; ++i) threads.emplace_back([&] { barrier.arriveAndWait(); });
      while (barrier.Arrived() != 3) std::this_thread::yield();
      barrier.Release();
      for (std::thread& t : threads) t.join();
      barrier.arriveAndWait();
      barrier.Arrive();
      barrier.arriveAndWait();
      EXPECT_TRUE(barrier.Released());
    }
  }
}

// Mostly long waits (a host pacing its frames) turn the spin off, mostly
// short ones turn it on again; the spin never exceeds the limit. Waits are
// the rounds' lengths until the owner tells them.
TEST(PoolBarrier, SpinsOnlyWhileMostWaitsAreShort) {
  constexpr nanoseconds kLong = 2 * kSpin;
  for (nanoseconds spin : {kSpin, kNoSpin}) {
    SCOPED_TRACE("spin " + std::to_string(spin.count()));
    Barrier barrier(2, spin);
    EXPECT_EQ(barrier.SpinBudget(), spin);
    for (int round = 0; round < 8; ++round) {
      std::thread late([&] {
        std::this_thread::sleep_for(kLong);
        barrier.arriveAndWait();
      });
      barrier.arriveAndWait();
      late.join();
    }
    EXPECT_EQ(barrier.SpinBudget(), nanoseconds(0));

    Barrier told(2, spin);
    const struct {
      nanoseconds wait;
      int times;
      nanoseconds budget;
    } steps[] = {
        {kLong, 3, spin},  // five of the last 8 short: still spinning
        {kLong, 1, nanoseconds(0)},
        {spin, 4, nanoseconds(0)},  // a wait of exactly the limit is short
        {spin / 2, 1, spin},
    };
    for (const auto& step : steps) {
      for (int i = 0; i < step.times; ++i) told.ExpectWaits(step.wait);
      EXPECT_EQ(told.SpinBudget(), step.budget) << "after waits of " << step.wait.count();
    }
  }
}

// Voluntary context switches of the calling thread so far: a wait that
// went to sleep makes one, a spin (yields included) makes none.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A round whose other threads are still on their way (still rendering,
// or just woken) keeps its waiters spinning past the spin limit; the limit
// counts once the round is one arrival short. Otherwise a frame in which
// some threads slept outlasts the limit, so the threads that finished
// first sleep too, and every later frame does the same.
TEST(PoolBarrier, KeepsSpinningWhileMoreThanOneThreadIsStillToCome) {
  // Three rounds' worth of the limit, well below the patience for peers;
  // a try whose late arrivals were held up longer than planned (a loaded
  // machine) proves nothing, and another is made.
  constexpr nanoseconds kLate = 3 * kSpin;
  constexpr nanoseconds kTooLate = 10 * kSpin;
  int valid = 0;
  for (int attempt = 0; attempt < 20 && valid < 3; ++attempt) {
    Barrier barrier(3, kSpin);
    long slept = 0;
    std::thread waiter([&] {
      const long before = VoluntarySwitches();
      barrier.arriveAndWait();
      slept = VoluntarySwitches() - before;
    });
    while (barrier.Arrived() != 1) std::this_thread::yield();
    const auto seen = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kLate);
    // The second arrival leaves one to come; the third follows at once.
    const auto second = std::chrono::steady_clock::now();
    barrier.Arrive();
    barrier.arriveAndWait();
    const auto third = std::chrono::steady_clock::now();
    waiter.join();
    if (second - seen > kTooLate || third - second > kSpin / 2) continue;
    ++valid;
    EXPECT_EQ(slept, 0) << "the waiter slept after " << (second - seen).count() << " ns";
  }
  EXPECT_EQ(valid, 3) << "too few undisturbed tries";
}

}  // namespace
