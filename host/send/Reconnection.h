// When an output tries its peer again, and when that is news for the user.
//
// Attempts are spaced by a Backoff that starts over only once a connection
// has proved itself: it carried a frame after being up for `steadyAfter`.
// A peer that accepts and at once closes or resets (a crashing controller,
// a port forwarded to nothing) therefore costs one attempt per backoff
// ceiling, not several a second. An outage, from the first failure until a
// connection is steady again, is news twice: when it starts and when it
// ends; the attempts in between are silent, so a flapping peer cannot
// flood the log.
//
// Threads: [main-thread] (a plain value owned by one output).
// Errors: none.
#pragma once

#include <chrono>

#include "host/send/Backoff.h"

namespace host::send {

class Reconnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Reconnection(Backoff backoff = {}, Clock::duration steadyAfter = std::chrono::seconds(2))
      : backoff_(backoff), steadyAfter_(steadyAfter) {}

  // A connection was made at `now`.
  void Connected(Clock::time_point now) {
    connectedAt_ = now;
    up_ = true;
    steady_ = false;
  }

  // A frame went out whole at `now`. True when this ends a reported outage
  // (the moment to say the peer is back).
  bool Carried(Clock::time_point now) {
    if (!up_ || steady_ || now - connectedAt_ < steadyAfter_) return false;
    steady_ = true;
    backoff_.Reset();
    const bool news = outage_;
    outage_ = false;
    return news;
  }

  struct Failure {
    Clock::time_point retryAt;
    bool news;  // the first failure of an outage: tell the user
  };
  // The connection, or an attempt at one, failed at `now`.
  Failure Failed(Clock::time_point now) {
    up_ = false;
    steady_ = false;
    const bool news = !outage_;
    outage_ = true;
    return {now + backoff_.Next(), news};
  }

  bool outage() const { return outage_; }

 private:
  Backoff backoff_;
  Clock::duration steadyAfter_;
  Clock::time_point connectedAt_{};
  bool up_ = false;
  bool steady_ = false;
  bool outage_ = false;
};

}  // namespace host::send
