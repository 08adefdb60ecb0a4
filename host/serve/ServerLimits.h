// Every bound of the studio's server, in one place: sizes, counts and the
// time budget of slow clients. The defaults are the studio's (docs/studio.md
// lists them); tests lower the times so a siege of seconds shows what one
// of minutes would.
//
// The time budget: the server waits `headDeadline` for a request's line and
// headers (from when it starts waiting, so an idle kept-alive connection
// also ends then); a body must then keep arriving at `minBodyRate` bytes a
// second after a grace of the same `headDeadline`; an answer must be
// written within `timeout`. Who may hold the `maxConnections` places, and
// who is closed to make room, is ConnectionBudget's (ConnectionBudget.h).
//
// A viewer of the frame stream that has taken no frame for `viewerStall`
// while newer frames kept coming is closed with 1008 and its place freed;
// its connection is dropped if the close cannot go out within another
// `viewerStall`. Beyond loopback one client address holds at most
// `maxViewersPerAddress` of the `maxClients` viewers (ViewerPlaces.h).
//
// Threads: [thread-safe] (plain values).
// Errors: none.
#pragma once

#include <chrono>
#include <cstddef>

namespace host::serve {

struct ServerLimits {
  std::size_t maxBodyBytes = std::size_t{1} << 20;
  std::size_t maxHeaderBytes = 8 * 1024;
  std::size_t maxClients = 16;         // viewers on the frame stream
  std::size_t maxViewersPerAddress = 4;  // of those, per client address, beyond loopback
  std::size_t maxConnections = 64;     // HTTP connections besides them
  std::size_t wholeRequestSlots = 4;   // of those, kept for requests that arrive whole
  std::size_t maxPerAddress = 8;       // per client address, beyond loopback
  std::chrono::milliseconds headDeadline{5000};
  std::chrono::milliseconds evictionGrace{25};
  std::size_t minBodyRate = 4096;      // bytes a second
  std::chrono::milliseconds viewerStall{5000};
  std::chrono::seconds timeout{30};    // for each write of an answer
};

}  // namespace host::serve
