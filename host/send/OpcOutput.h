// Frames straight to a pixel controller with Open Pixel Control over TCP.
//
// The frame loop must never wait on the network, so the connection is a
// non-blocking socket driven from Send: connecting, noticing that the
// controller went away (reset, closed, or taking nothing for stallLimit)
// and reconnecting (Reconnection.h) all happen between frames.
//
// A light should show the newest frame, so frames never queue up: a frame
// starts only when the connection holds nothing of earlier frames beyond
// one segment whose acknowledgement the controller may hold back (the
// kernel's count of unacknowledged bytes, SIOCOUTQ). Otherwise it is
// skipped for this output and counted as skipped for a slow peer. So at
// most about one frame waits in this host, and a frame that goes out waits
// behind less than one other. A frame counts as sent once it is handed to
// the kernel whole; messages are never cut: a partly written frame is
// finished before the next one starts. TCP_NODELAY is set, as each frame
// is one small burst; writes use MSG_NOSIGNAL, so a broken connection
// cannot raise SIGPIPE.
//
// Ownership: an OpcOutput owns its socket and closes it when destroyed.
// Threads: [main-thread] every operation.
// Errors: the constructor throws SendError when the host cannot be
// resolved, the zone does not fit (OpcProtocol.h) or the power settings are
// out of range (PowerLimit.h). Afterwards nothing throws: connection
// trouble goes to the `report` callback, one line when an outage starts
// (cannot connect, connection lost) and one when a connection is steady
// again, and so do power limiting's beginning and end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "host/send/Backoff.h"
#include "host/send/ColorCorrection.h"
#include "host/send/OpcProtocol.h"
#include "host/send/Output.h"
#include "host/send/OutputCorrection.h"
#include "host/send/PowerLimit.h"
#include "host/send/Reconnection.h"

namespace host::send {

class OpcOutput final : public Output {
 public:
  struct Options {
    OpcAddress address;
    std::size_t lights = 0;
    // Applied to the mode's colours before they go out, at each frame's
    // level, then the power limit, if any (OutputCorrection.h).
    ColorCorrection correction;
    std::optional<PowerSettings> power;
    Backoff backoff;
    // A connection that carried frames this long is steady: the backoff
    // starts over (Reconnection.h).
    SteadyClock::duration steadyAfter = std::chrono::seconds(2);
    // A connection attempt, or a connection on which the controller takes
    // nothing, is given up after this long.
    SteadyClock::duration stallLimit = std::chrono::seconds(3);
    std::function<void(const std::string&)> report;
  };

  explicit OpcOutput(Options options);
  ~OpcOutput() override;
  OpcOutput(const OpcOutput&) = delete;
  OpcOutput& operator=(const OpcOutput&) = delete;

  // Corrects the frame's colours and sends them as SendWire does.
  void Send(const OutputFrame& frame) override;
  // Sends one frame (3 bytes per light, in wire order, as it is: no
  // correction, no power limit) if it can right now, and moves the
  // connection along. `now` is the frame's time.
  void SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now);
  // Keeps `last` (corrected) to go out after what is still queued.
  void Finish(const OutputFrame* last, SteadyClock::time_point now) override;
  bool Flushed(SteadyClock::time_point now) override;
  // Moves the connection along without a frame (finishing a partly written
  // one).
  void Service(SteadyClock::time_point now);

  bool connected() const { return link_ == Link::kConnected; }
  // Bytes of earlier frames the connection still holds: not yet handed to
  // the kernel, or handed over and not yet acknowledged by the controller.
  std::size_t Queued() const;
  OutputStats stats() const override { return stats_; }
  OutputState State() const override;
  // "OPC 127.0.0.1:7890 channel 0" (and the channels a split zone uses).
  std::string Describe() const override;

 private:
  enum class Link { kIdle, kConnecting, kConnected };

  void StartConnect(SteadyClock::time_point now);
  void PollConnect(SteadyClock::time_point now);
  void OnConnected(SteadyClock::time_point now);
  bool DrainInput(SteadyClock::time_point now);
  void CheckProgress(SteadyClock::time_point now);
  void Drop(const std::string& why, SteadyClock::time_point now);
  std::size_t Unacknowledged() const;
  bool Writing() const { return pendingDone_ < pending_.size(); }
  void Start(const std::vector<uint8_t>& rgb, bool counted, SteadyClock::time_point now);
  bool Flush(SteadyClock::time_point now);
  void Report(const std::string& line) const;

  Options options_;
  Reconnection reconnection_;
  OutputCorrection correction_;
  std::vector<OpcBlock> blocks_;
  std::vector<sockaddr_storage> addresses_;
  std::vector<socklen_t> addressSizes_;
  std::size_t nextAddress_ = 0;
  Link link_ = Link::kIdle;
  int fd_ = -1;
  SteadyClock::time_point nextAttempt_{};
  SteadyClock::time_point since_{};  // start of the attempt
  // The frame being handed to the kernel; a last frame (Finish) is not
  // counted in the statistics.
  std::vector<uint8_t> pending_;
  std::size_t pendingDone_ = 0;
  bool pendingCounted_ = true;
  // Progress of the connection: bytes handed to the kernel, the most of
  // them seen acknowledged, and when that last grew.
  uint64_t handed_ = 0;
  uint64_t acknowledged_ = 0;
  SteadyClock::time_point progressAt_{};
  std::vector<uint8_t> last_;  // the frame Finish left to go out
  bool lastWaiting_ = false;
  std::vector<uint8_t> wire_;
  OutputStats stats_;
};

}  // namespace host::send
