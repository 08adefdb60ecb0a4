// Frames straight to a pixel controller with Open Pixel Control over TCP.
//
// The frame loop must never wait on the network, so the connection is a
// non-blocking socket driven from Send: connecting, noticing that the
// controller went away (reset, closed, or no longer reading for
// kStallLimit) and reconnecting with growing delays (Backoff) all happen
// between frames. A frame that cannot go out whole at once (not connected,
// or the controller still busy with the last one) is skipped for this
// output and counted, never queued: a light should show the newest frame.
// Messages are never cut: a partly written frame is finished before the
// next one starts. TCP_NODELAY is set, as each frame is one small burst;
// writes use MSG_NOSIGNAL, so a broken connection cannot raise SIGPIPE.
//
// Ownership: an OpcOutput owns its socket and closes it when destroyed.
// Threads: [main-thread] every operation.
// Errors: the constructor throws SendError when the host cannot be
// resolved or the zone does not fit (OpcProtocol.h). Afterwards nothing
// throws: connection trouble goes to the `report` callback, one line per
// change (lost, unreachable, connected again).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "host/send/Backoff.h"
#include "host/send/OpcProtocol.h"
#include "host/send/ColorCorrection.h"
#include "host/send/Output.h"

namespace host::send {

class OpcOutput final : public Output {
 public:
  struct Options {
    OpcAddress address;
    std::size_t lights = 0;
    // Applied to the mode's colours before they go out.
    ColorCorrection correction;
    Backoff backoff;
    // A connection attempt, or a frame the controller stops reading, is
    // given up after this long.
    SteadyClock::duration stallLimit = std::chrono::seconds(3);
    std::function<void(const std::string&)> report;
  };

  explicit OpcOutput(Options options);
  ~OpcOutput() override;
  OpcOutput(const OpcOutput&) = delete;
  OpcOutput& operator=(const OpcOutput&) = delete;

  // Corrects the frame's colours and sends them as SendWire does.
  void Send(const OutputFrame& frame) override;
  // Sends one frame (3 bytes per light, in wire order) if it can right now,
  // and moves the connection along. `now` is the frame's time.
  void SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now);
  void Finish(SteadyClock::time_point now) override { Service(now); }
  // Moves the connection along without a frame (finishing a partly written
  // one); for a last flush before closing.
  void Service(SteadyClock::time_point now);

  bool connected() const { return state_ == State::Connected; }
  OutputStats stats() const override { return stats_; }
  // "OPC 127.0.0.1:7890 channel 0" (and the channels a split zone uses).
  std::string Describe() const override;

 private:
  enum class State { Idle, Connecting, Connected };

  void StartConnect(SteadyClock::time_point now);
  void OnConnected();
  void Drop(const std::string& why, SteadyClock::time_point now);
  bool Flush(SteadyClock::time_point now);
  void Report(const std::string& line) const;

  Options options_;
  std::vector<OpcBlock> blocks_;
  std::vector<sockaddr_storage> addresses_;
  std::vector<socklen_t> addressSizes_;
  std::size_t nextAddress_ = 0;
  State state_ = State::Idle;
  int fd_ = -1;
  SteadyClock::time_point nextAttempt_{};
  SteadyClock::time_point since_{};  // start of the attempt, or of the unfinished write
  bool troubleReported_ = false;     // one line per outage, not one per attempt
  std::vector<uint8_t> pending_;
  std::size_t pendingDone_ = 0;
  std::vector<uint8_t> wire_;
  OutputStats stats_;
};

}  // namespace host::send
