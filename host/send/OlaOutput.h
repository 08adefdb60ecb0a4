// Frames to the Open Lighting Architecture daemon (olad) as DMX: the zone
// on consecutive universes (DmxUniverses.h), sent through the daemon's
// streaming client on 127.0.0.1.
//
// The client is made with auto-start off: left on, it would launch a daemon
// of its own with default settings when none answers, which is never what a
// user patching a real installation wants. The daemon quietly drops data for
// a universe that no port is patched to, so the user has to patch one
// (ola_patch --device D --port P --universe U, or the daemon's web page).
//
// The daemon drops whatever a client sent if the client has closed by the
// time the daemon reads it, so the last frame (Finish) is confirmed over a
// second connection (the daemon is asked what the zone's last universe
// holds) before the stream may close.
//
// The daemon need not be there when the output is made: the first attempt
// to connect is made with the first frame, and while no daemon answers,
// at start or after it went away during a run, frames are counted as
// skipped and the connection is tried again between frames with growing
// delays (Reconnection.h); a connection to 127.0.0.1 is made or refused at
// once, so this never holds the frame loop up.
//
// Ownership: an OlaOutput owns its connection and closes it when destroyed;
// a confirmation still unanswered then is given up to 200 ms first, since
// the client frees a request only when its answer comes.
// Threads: [main-thread] every operation; the client is not shared.
// Errors: the constructor throws SendError when the universes do not fit
// (DmxUniverses.h) or the power settings are out of range (PowerLimit.h).
// Send throws nothing; changes of the connection and of power limiting go
// to the `report` callback, one line each.
// The process must ignore SIGPIPE while sending (host/util/IgnoreSigpipe.h): the
// client writes to the daemon's socket without MSG_NOSIGNAL.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/send/Backoff.h"
#include "host/send/ColorCorrection.h"
#include "host/send/DmxUniverses.h"
#include "host/send/Output.h"
#include "host/send/OutputCorrection.h"
#include "host/send/PowerLimit.h"
#include "host/send/Reconnection.h"

namespace host::send {

inline constexpr uint16_t kOlaDefaultPort = 9010;

class OlaOutput final : public Output {
 public:
  struct Options {
    uint32_t firstUniverse = 1;
    std::size_t lights = 0;
    // Applied to the mode's colours before they go out, at each frame's
    // level, then the power limit, if any (OutputCorrection.h).
    ColorCorrection correction;
    std::optional<PowerSettings> power;
    uint16_t port = kOlaDefaultPort;
    Backoff backoff;
    // A connection that carried frames this long is steady (Reconnection.h).
    SteadyClock::duration steadyAfter = std::chrono::seconds(2);
    std::function<void(const std::string&)> report;
  };

  explicit OlaOutput(Options options);
  ~OlaOutput() override;
  OlaOutput(const OlaOutput&) = delete;
  OlaOutput& operator=(const OlaOutput&) = delete;

  // Corrects the frame's colours and sends them as SendWire does. A frame
  // the daemon could not take (it was gone) counts as skipped.
  void Send(const OutputFrame& frame) override;
  // One frame, 3 bytes per light in wire order, to every universe, as it
  // is (no correction, no power limit).
  void SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now);
  // Sends `last` (corrected) at once, if the daemon is there; Flushed is
  // true once the daemon holds it (or, without `last`, the last frame sent).
  void Finish(const OutputFrame* last, SteadyClock::time_point now) override;
  bool Flushed(SteadyClock::time_point now) override;

  const std::vector<UniverseSpan>& universes() const { return spans_; }
  OutputStats stats() const override { return stats_; }
  OutputState State() const override;
  // "OLA universes 11-12 on 127.0.0.1:9010".
  std::string Describe() const override;

 private:
  struct Client;
  class Check;
  bool Connect(SteadyClock::time_point now);
  bool Reconnect(SteadyClock::time_point now);
  bool SendUniverses(const std::vector<uint8_t>& rgb);
  void Lost(SteadyClock::time_point now);
  void Report(const std::string& line) const;

  Options options_;
  Reconnection reconnection_;
  OutputCorrection correction_;
  std::vector<UniverseSpan> spans_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Check> check_;
  bool confirming_ = false;  // Finish sent a frame the daemon has not been seen to hold
  bool connected_ = false;
  SteadyClock::time_point nextAttempt_{};
  std::vector<uint8_t> wire_;
  OutputStats stats_;
};

}  // namespace host::send
