// The studio's frame stream as one of the run's outputs: each frame becomes
// a packet (FramePacket.h) handed to the hub, and once a second the stats
// (StreamStats.h) go with it. Without a client no packet is made.
//
// Ownership: borrows the hub, which must outlive the run.
// Threads: [main-thread] (the frame loop's), as every Output.
// Errors: none thrown (Output.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/send/Output.h"
#include "host/serve/ClientHub.h"
#include "host/serve/FramePacket.h"
#include "host/serve/StreamStats.h"

namespace host::serve {

class FrameStream final : public send::Output {
 public:
  FrameStream(ClientHub& hub, unsigned fps, std::string url);

  void Send(const send::OutputFrame& frame) override;
  send::OutputStats stats() const override;
  std::string Describe() const override { return "studio " + url_; }

  StreamStats& timing() { return stats_; }
  // Frames seen so far: the number the next frame will have.
  uint64_t frames() const { return frames_; }

 private:
  ClientHub& hub_;
  std::shared_ptr<PacketPool> pool_ = PacketPool::Create();
  StreamStats stats_;
  std::string url_;
  uint64_t frames_ = 0;
  uint64_t published_ = 0;
};

}  // namespace host::serve
