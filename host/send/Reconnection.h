// When an output tries its peer again, and when that is news for the user.
//
// Attempts are spaced by a Backoff that starts over only once a connection
// has proved itself: it carried a frame after being up for `steadyAfter`.
// A peer that accepts and at once closes or resets (a crashing controller,
// a port forwarded to nothing) therefore costs one attempt per backoff
// ceiling, not several a second. An outage, from the first failure until a
// connection is steady again, is news twice: when it starts and when it
// ends; the attempts in between are silent, so a flapping peer cannot
// flood the log. It also keeps what a status page shows of the link: up
// or down since when, the outages so far and the last failure's text.
//
// Threads: [main-thread] (a plain value owned by one output).
// Errors: none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "host/send/Backoff.h"

namespace host::send {

class Reconnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Reconnection(Backoff backoff = {}, Clock::duration steadyAfter = std::chrono::seconds(2))
      : backoff_(backoff), steadyAfter_(steadyAfter) {}

  // A connection was made at `now`.
  void Connected(Clock::time_point now) {
    if (!up_) since_ = now;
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
  // The connection, or an attempt at one, failed at `now`, for `why`.
  Failure Failed(Clock::time_point now, std::string why) {
    if (up_ || !tried_) since_ = now;
    tried_ = true;
    up_ = false;
    steady_ = false;
    lastError_ = std::move(why);
    const bool news = !outage_;
    if (news) ++outages_;
    outage_ = true;
    return {now + backoff_.Next(), news};
  }

  bool outage() const { return outage_; }
  bool up() const { return up_; }
  // The last change between up and down; zero before the first attempt.
  Clock::time_point since() const { return since_; }
  uint64_t outages() const { return outages_; }
  const std::string& lastError() const { return lastError_; }

 private:
  Backoff backoff_;
  Clock::duration steadyAfter_;
  Clock::time_point connectedAt_{};
  bool up_ = false;
  bool steady_ = false;
  bool outage_ = false;
  bool tried_ = false;
  Clock::time_point since_{};
  uint64_t outages_ = 0;
  std::string lastError_;
};

}  // namespace host::send
