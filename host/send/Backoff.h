// Delays between reconnection attempts: the first retry comes quickly, each
// failure doubles the wait up to a ceiling, and Reset starts over (once a
// connection proved steady, Reconnection.h), so a controller that reboots
// is picked up at once while one that is gone for good, or keeps dropping
// every connection, costs one attempt every few seconds.
//
// Threads: [main-thread] (a plain value owned by one output).
// Errors: none.
#pragma once

#include <algorithm>
#include <chrono>

namespace host::send {

class Backoff {
 public:
  using Duration = std::chrono::steady_clock::duration;

  Backoff(Duration first = std::chrono::milliseconds(250), Duration ceiling = std::chrono::seconds(5))
      : first_(first), ceiling_(std::max(first, ceiling)), next_(first) {}

  // The wait before the next attempt; the one after it will be twice as long.
  Duration Next() {
    const Duration now = next_;
    next_ = std::min(ceiling_, next_ * 2);
    return now;
  }
  void Reset() { next_ = first_; }

 private:
  Duration first_;
  Duration ceiling_;
  Duration next_;
};

}  // namespace host::send
