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
// taking no frames (StreamClient.h), whichever comes first.
//
// Ownership: the hub holds its clients; the server owns the hub.
// Threads: [thread-safe] PublishFrame, PublishStats, clients(), skipped()
// (one mutex guards the newest frame and stats; the counters are atomics);
// [io-thread] everything else.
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
  void Deliver();

  boost::asio::io_context& io_;
  const std::size_t maxClients_;
  std::atomic<std::size_t> reserved_{0};
  std::atomic<uint64_t> skipped_{0};
  std::atomic<uint64_t> joined_{0};
  std::vector<std::shared_ptr<StreamClient>> clients_;

  std::mutex mutex_;  // guards the three below
  Packet newestFrame_;
  std::shared_ptr<const std::string> newestStats_;
  bool deliveryPosted_ = false;
};

}  // namespace host::serve
