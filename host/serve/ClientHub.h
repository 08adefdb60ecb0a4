// The browsers on the frame stream, and the hand-over of frames from the
// frame loop to them.
//
// The frame loop publishes each frame and, once a second, the stats; the
// hub keeps only the newest of each until the server's thread takes them,
// and then offers them to every client (StreamClient keeps at most one
// waiting), so neither a busy server thread nor a slow client can make
// frames pile up.
//
// At most `maxClients` clients, counted from the moment an upgrade is let
// through (Reserve) until the connection ends or the client is let go for
// taking no frames (StreamClient.h), whichever comes first. A server with
// several streams (a show's zones, each with its own) gives each a sibling
// hub (Sibling): the siblings share the first hub's places, so the viewers
// of every stream together stay within `maxClients`, and the first hub's
// CloseAll closes them all.
//
// Ownership: the hub holds its clients; the server owns the hub; a sibling
// belongs to its caller and must be destroyed after the server has stopped
// (its clients' sockets are the server's), before the first hub.
// Threads: [thread-safe] PublishFrame, PublishStats, clients(), skipped(),
// Sibling (one mutex guards the newest frame and stats, another the
// siblings' list; the counters are atomics); [io-thread] everything else.
// Errors: none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "host/serve/FramePacket.h"

namespace host::serve {

class StreamClient;

class ClientHub {
 public:
  ClientHub(boost::asio::io_context& io, std::size_t maxClients);
  ~ClientHub();
  ClientHub(const ClientHub&) = delete;
  ClientHub& operator=(const ClientHub&) = delete;

  // Another stream's hub on the same server, sharing this hub's places.
  std::unique_ptr<ClientHub> Sibling();

  void PublishFrame(Packet frame);
  void PublishStats(std::string text);
  std::size_t clients() const { return reserved_.load(); }
  // Clients that joined the stream since the start (the run's viewers).
  uint64_t joined() const { return joined_.load(); }
  uint64_t skipped() const { return skipped_.load(); }

  // A place for one more client; false at the limit.
  bool Reserve();
  void Joined(const std::shared_ptr<StreamClient>& client);
  // The client's connection ended (`joined`: after Joined).
  void Left(StreamClient* client, bool joined);
  void CountSkipped() { skipped_.fetch_add(1); }
  void CloseAll();

 private:
  // The places of a hub and its siblings, and the siblings to close.
  struct Places {
    explicit Places(std::size_t max) : max(max) {}
    const std::size_t max;
    std::atomic<std::size_t> taken{0};
    std::mutex mutex;  // guards siblings
    std::vector<ClientHub*> siblings;
  };
  ClientHub(boost::asio::io_context& io, std::shared_ptr<Places> places);
  void Deliver();

  boost::asio::io_context& io_;
  const std::shared_ptr<Places> places_;
  const bool sibling_;
  std::atomic<std::size_t> reserved_{0};  // this hub's share of the places
  std::atomic<uint64_t> skipped_{0};
  std::atomic<uint64_t> joined_{0};
  std::vector<std::shared_ptr<StreamClient>> clients_;

  std::mutex mutex_;  // guards the three below
  Packet newestFrame_;
  std::shared_ptr<const std::string> newestStats_;
  bool deliveryPosted_ = false;
};

}  // namespace host::serve
