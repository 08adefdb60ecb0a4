// The pool's rendezvous on its own: what a round publishes, arrival without
// waiting, the shutdown release and when a waiter spins, for both ways of
// sleeping.
#include <gtest/gtest.h>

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
constexpr Barrier::SleepMethod kSleepMethods[] = {Barrier::SleepMethod::kFutex,
                                                  Barrier::SleepMethod::kConditionVariable};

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

// How long a waiter spins while the rest of its round is still on its way
// (still rendering, or just woken). The spin limit bounds only the wait for
// an owner that is the last one left; threads still at their work are
// waited for longer, since giving up on them would make a frame in which
// some threads slept put the others to sleep as well, and every later
// frame the same. A barrier of three: one waiter, then the test's thread
// arrives twice, after the given delays.
TEST(PoolBarrier, SpinsPastTheLimitWhileThreadsAtWorkAreStillToCome) {
  constexpr nanoseconds kLate = 3 * kSpin;
  // Far past the limit, still within the peers' patience.
  constexpr nanoseconds kVeryLate = Barrier::kPeerSpins * kSpin / 2;
  constexpr nanoseconds kAtOnce{0};
  // Longer than this in all, delays meant to stay within the peers'
  // patience prove nothing (a loaded machine held a thread up), and the try
  // is made again.
  constexpr nanoseconds kTooLate = Barrier::kPeerSpins * kSpin / 2;
  const struct {
    const char* name;
    Barrier::LastArrival last;
    nanoseconds second, third;
    bool sleeps;
  } cases[] = {
      {"two still to come, then the owner at once", Barrier::LastArrival::kOwner, kLate, kAtOnce,
       false},
      {"the owner last, past the limit", Barrier::LastArrival::kOwner, kAtOnce, kVeryLate, true},
      {"a peer last, past the limit", Barrier::LastArrival::kPeer, kAtOnce, kLate, false},
  };
  using Clock = std::chrono::steady_clock;
  std::string undecided;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A waiter that must sleep may not get to (the machine held it up past
    // the limit and it found the round over): it is given ten tries to.
    const int tries = c.sleeps ? 10 : 3;
    int valid = 0;
    int slept = 0;
    for (int attempt = 0; attempt < 50 && valid < tries && !(c.sleeps && slept > 0); ++attempt) {
      Barrier barrier(3, kSpin, Barrier::SleepMethod::kFutex, c.last);
      // Just before the waiter arrives: its patience counts from later.
      Clock::time_point first;
      std::thread waiter([&] {
        first = Clock::now();
        barrier.arriveAndWait();
      });
      // Not yielding: on a busy machine a yield can cost this thread its
      // core for longer than the try lasts.
      while (barrier.Arrived() != 1) {
      }
      std::this_thread::sleep_for(c.second);
      const Clock::time_point second = Clock::now();
      barrier.Arrive();
      std::this_thread::sleep_for(c.third);
      const Clock::time_point third = Clock::now();
      barrier.arriveAndWait();
      waiter.join();
      // A last arrival meant to be at once must come well within the limit.
      const bool undisturbed =
          third - first <= kTooLate && (c.third != kAtOnce || third - second <= kSpin / 2);
      if (!c.sleeps && !undisturbed) continue;
      ++valid;
      slept += barrier.Sleeps() > 0 ? 1 : 0;
    }
    if (c.sleeps) {
      EXPECT_GE(slept, 1);
    } else if (valid < tries) {
      undecided += std::string(" \"") + c.name + "\"";
    } else {
      EXPECT_EQ(slept, 0);
    }
  }
  if (!undecided.empty()) {
    GTEST_SKIP() << "the machine held the test's threads up in nearly every try of" << undecided;
  }
}

}  // namespace
