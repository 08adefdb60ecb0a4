// Who holds the server's HTTP connections, so that clients which never
// finish a request, or never take its answer, cannot keep anyone else out
// (ServerLimits.h has the numbers). A connection owes the server something
// while it waits for a request's bytes or for its client to take an answer;
// it is protected only while the server itself works on its request.
//   - at the limit a newcomer is always taken in: the connection that has
//     owed the longest is closed to make room (a protected one only when
//     none owes), but not before it has had `evictionGrace`: the server
//     holds the newcomer back until then (UntilRoom);
//   - a connection whose request did not arrive whole in its first read is
//     slow; the slow ones may hold all but `wholeRequestSlots` places, the
//     oldest of them closed when one more would pass that;
//   - with `perAddress`, a client address beyond loopback holds at most
//     `maxPerAddress` places (IPv6 addresses counted by /64), its own oldest
//     making room for its newest. Loopback clients all share 127.0.0.1, so
//     they are left to the rules above.
//
// Ownership: borrows its members, each of which leaves before it ends.
// Threads: [io-thread] (the server's one asio thread) for everything.
// Errors: none thrown.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "host/serve/ServerLimits.h"

namespace host::serve {

class ConnectionBudget {
 public:
  using Clock = std::chrono::steady_clock;

  class Member {
   public:
    // Ends the connection at once; the budget has already let it go.
    virtual void Close() = 0;

   protected:
    ~Member() = default;
  };

  ConnectionBudget(const ServerLimits& limits, bool perAddress);

  // How long a newcomer should wait before it is taken in, so that the
  // connection it would close has had its grace; zero if there is room.
  Clock::duration UntilRoom(Clock::time_point now) const;
  // Takes in a new connection, waiting from `now`, after making room.
  void Admit(Member& member, const boost::asio::ip::address& peer, Clock::time_point now);
  // Waits for its next request from `now`.
  void Waiting(Member& member, Clock::time_point now);
  // Its request did not arrive whole in the first read; may close `member`
  // itself if it has waited the longest of the slow ones.
  void Slow(Member& member);
  // Its request is whole; the server works on it.
  void Whole(Member& member);
  // Its answer goes out from `now`, for the client to take.
  void Answering(Member& member, Clock::time_point now);
  // Gone (a no-op for a member the budget closed).
  void Leave(Member& member);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Member*> members() const;

 private:
  enum class State { kWaiting, kSlow, kWhole, kAnswering };
  struct Entry {
    Member* member;
    std::string address;  // empty: not counted per address
    State state;
    Clock::time_point since;  // since when it has owed (or was taken in)
  };

  Entry* Find(const Member& member);
  // The entry to close first among those `eligible` accepts; null if none.
  template <typename Eligible>
  const Entry* Oldest(Eligible eligible) const;
  void Close(const Entry* entry);

  const ServerLimits limits_;
  const bool perAddress_;
  std::vector<Entry> entries_;
};

}  // namespace host::serve
